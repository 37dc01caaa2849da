#!/usr/bin/python3
"""Synthetic statements of twelve more bank layouts, in all five formats, each with credits of
every hard kind met on real exports of banks the reader had not seen before:

- amount:          a decimal number inside a credit's description that is not its amount, and
                   debits whose descriptions end in number runs with a comma (a GSM bill's
                   `5321112233 ,TURKCELL ,OTM ÖDEME,50340001,0000000000000000`);
- company-holder:  the holder is a company, abbreviated in the heading (`… SAN VE TİC LTD ŞTİ`),
                   and its own transfers name it in full or glued (`… ÇELİKSANA`): own money;
- holder-appended: the holder's first words appended to a payer's name;
- reversal:        `TERS İŞLEM - <the holder's own outgoing transfer>`: no sale, no payer;
- initials:        one-letter words and dotted initials of company names (`K DÖKÜM …`, `A.B.K. …`);
- split-word:      a blank inside a word of a name (`İNŞAA T`);
- repeated:        the sender written twice (`<COMPANY> <its first words>`, `<NAME> <NAME> TÜRKİYE İ`);
- note-words:      a note after a company name (`… LTD ŞTİ 12 ADA 7 PARSEL ARSA İÇİN`);
- standing orders and automatic payments (`OTM ÖDEME`, `OTOMATİK ÖDEME`, `DÜZENLİ ÖDEME`), which
  are debits, and other debits that look like credits (a person's name, `GELEN` in the text).

Layouts follow the field guide where it knows the bank and are plausible shapes elsewhere (the
README says which). Everything personal is invented from the name lists that generate.py copies;
banks and utilities are real names. Uses generate.py's helpers with a seed of its own, leaving the
files written there untouched.

    /usr/bin/python3 examples/statements/generate_banks.py               # all files
    /usr/bin/python3 examples/statements/generate_banks.py --no-soffice  # keeps the LibreOffice files

Needs python3-openpyxl, python3-xlwt, python3-reportlab, fonts-dejavu-core and LibreOffice.
"""

import csv
import html
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate as g  # noqa: E402

g.rng = random.Random(20261213)
rng = g.rng

EXPECTED = {}
SOURCES = {}

TRADES_LONG = ["KUYUMCULUK", "MAKİNA ELEKTRİK MÜHENDİSLİK", "İNŞAAT TAAHHÜT", "TEKSTİL KONFEKSİYON",
               "GIDA PAZARLAMA", "OTOMOTİV YEDEK PARÇA", "MOBİLYA DEKORASYON", "TURİZM TAŞIMACILIK",
               "METAL KALIP ŞEKİLLENDİRME", "ELEKTRONİK BİLGİSAYAR", "KAPI SİSTEMLERİ ÜRETİM VE DAĞITIM"]
HEADS = ["ALTINOLUK", "GÜNIŞIĞI", "BEYAZSU", "YEŞİLPINAR", "ÇINARALTI", "DEMİRKAPI", "MAVİKUM", "SEDEFKAYA",
         "KARAÇAM", "YILDIZTEPE", "SELVİKÖY", "KARTALKAYA", "ÖZGÜVEN", "ERGÜL", "TAŞDELEN", "AKMERCAN"]
# The banks' short forms of company words, as their headings print a holder.
SHORT = {"SANAYİ": "SAN", "TİCARET": "TİC", "LİMİTED": "LTD", "ŞİRKETİ": "ŞTİ", "ANONİM": "A.", "DEMİR": "DMR",
         "ÇELİK": "ÇLK", "KUYUMCULUK": "KUY", "MÜCEVHERAT": "MÜC", "PAZARLAMA": "PAZ", "İNŞAAT": "İNŞ"}


class Line(g.Tx):
    def __init__(self, desc, amount, payer, kind, case, ident="0", follow=False, **extra):
        super().__init__(desc, amount, payer if kind == "sale" else None, ident, follow, **extra)
        self.shown = payer or ""
        self.kind = kind
        self.case = case


def sale(desc, payer, case, ident="0", amount=None, **extra):
    return Line(desc, amount if amount is not None else g.sale(), payer, "sale", case, ident, **extra)


def own(desc, holder, amount, case="company-holder", **extra):
    return Line(desc, amount, holder, "own", case, **extra)


def none(desc, amount, case, **extra):
    return Line(desc, amount, "", "none", case, **extra)


def debit(desc, amount, follow=False, **extra):
    return Line(desc, amount, None, "debit", "", follow=follow, **extra)


def unique_company(head=None, trade=None, long_suffix=True):
    while True:
        name = "%s %s %s" % (head or rng.choice(HEADS), trade or rng.choice(TRADES_LONG),
                             "SANAYİ VE TİCARET LİMİTED ŞİRKETİ" if long_suffix else "SAN. VE TİC. LTD. ŞTİ.")
        if name not in g._used:
            g._used.add(name)
            return name


def shortened(name):
    words = []
    for w in name.split():
        words.append(SHORT.get(w, w))
    out = " ".join(words).replace("A. ŞİRKETİ", "A.Ş.")
    return out


def split_word(name):
    """A blank set before the last letter of the name's longest word (`İNŞAA T`)."""
    words = name.split()
    k = max(range(len(words)), key=lambda i: len(words[i]))
    words[k] = words[k][:-1] + " " + words[k][-1]
    return " ".join(words)


def amounts_distinct(lines):
    seen = set()
    for l in lines:
        while l.amount > 0 and l.amount in seen:
            l.amount += 100
        seen.add(l.amount)


def credits(fin, holder, holder_short, fout, plain=3, glued=False):
    """The credits and debits of every kind in the words of one bank.

    fin(name, note) writes an incoming transfer's description, fout(name, note) an outgoing one."""
    p = [g.person() for _ in range(plain + 6)]
    ini = rng.choice("BCDEKMST")
    initials = "%s.%s.%s." % tuple(rng.sample("ABCDEFGHKMNPRSTY", 3))
    co_init = "%s %s SANAYİ VE TİCARET LTD ŞTİ" % (ini, rng.choice(["DÖKÜM METAL KALIP", "YAPI MALZEMELERİ",
                                                                     "ISI YALITIM", "AMBALAJ PLASTİK"]))
    co_dots = "%s %s SANAYİ VE TİCARET LTD ŞTİ" % (initials, rng.choice(["MAKİNA ELEKTRİK MÜHENDİSLİK",
                                                                          "OTOMASYON SİSTEMLERİ", "KUYUMCULUK"]))
    co_split = unique_company(trade=rng.choice(["TURİZM TAŞIMACILIK İNŞAAT GIDA", "MADENCİLİK İNŞAAT OTOMOTİV",
                                                "KUYUMCULUK MÜCEVHERAT TEKSTİL"]), long_suffix=False)
    co_split = co_split.replace(" SAN. VE TİC. LTD. ŞTİ.", " SANAYİ TİC")
    co_rep = unique_company(long_suffix=False).replace("SAN. VE TİC. LTD. ŞTİ.", "SAN VE TİC")
    co_note = "%s %s LTD ŞTİ" % (rng.choice(HEADS), rng.choice(["END. ÜR. SAN. VE TİC.", "İNŞ. MALZ. SAN. TİC.",
                                                                 "OTO. YED. PAR. SAN. VE TİC."]))
    co_app = unique_company()
    rep_person = p[plain + 4]
    reversed_to = p[plain + 5]
    holder_words = holder.split()
    reversal_amount = rng.randint(50000, 2500000)
    kapora = rng.randint(2000, 15000) * 100
    lines = []
    for k in range(plain):
        lines.append(sale(fin(p[k], g.note()), p[k], "plain"))
    lines += [
        sale(fin(p[plain], "%s kapora %s TL, kalan borç" % (g.note(), g.tr_num(kapora))), p[plain], "amount",
             amount=kapora * 3),
        sale(fin(p[plain + 1], "fatura %s.%s %s" % (rng.randint(2024, 2025), g.digits(6), g.note())), p[plain + 1],
             "amount"),
        own(fin(holder, ""), holder, rng.randint(100000, 900000) * 100),
        sale(fin("%s %s" % (co_app, " ".join(holder_words[:2])), "cari"), co_app, "holder-appended"),
        debit(fout(reversed_to, "%s avans ödemesi" % g.tr_title(rng.choice(["kasım", "aralık", "ekim"]))),
              -reversal_amount, ref_of=reversed_to),
        sale(fin(co_init, "sipariş"), co_init, "initials"),
        sale(fin(co_dots, g.note()), co_dots, "initials"),
        sale(fin(split_word(co_split), ""), co_split, "split-word"),
        sale(fin("%s %s" % (co_rep, " ".join(co_rep.split()[:2])), ""), co_rep, "repeated"),
        sale(fin("%s %s TÜRKİYE İ" % (rep_person, rep_person), ""), rep_person, "repeated"),
        sale(fin("%s %d ADA %d PARSEL %s ARSA İÇİN" % (co_note, rng.randint(3, 40), rng.randint(1, 12),
                                                          rng.choice(["TAPU HARCI", "KAPORA", "KALAN BORÇ"])), ""),
             co_note, "note-words"),
        debit("DÜZENLİ ÖDEME - %s - %s kira" % (g.tr_title(p[plain + 2]), g.tr_lower("Kasım")), -rng.randint(8000, 30000) * 100),
        debit("%s ,TURKCELL ,OTM ÖDEME,%s,0000000000000000" % (g.fake10("5"), g.digits(8, "5")),
              -rng.randint(9000, 40000)),
        debit("OTOMATİK ÖDEME %s %s" % (g.fake10("4"), rng.choice(["İGDAŞ", "CK BOĞAZİÇİ ELEKTRİK", "İSKİ SU"])),
              -rng.randint(20000, 120000)),
        debit("GELEN FATURA OTM ÖDEME %s TTNET %s,00" % (g.fake10("9"), rng.randint(100, 999)),
              -rng.randint(30000, 90000)),
        debit(fout(p[plain + 3], g.note()), -rng.randint(5000, 60000) * 100),
    ]
    if glued:
        lines.append(own(fin(glue(holder), ""), holder, rng.randint(50000, 400000) * 100))
    rng.shuffle(lines)
    # The reversal comes after the transfer it undoes.
    out_idx = next(i for i, l in enumerate(lines) if l.extra.get("ref_of") is reversed_to)
    back = none("TERS İŞLEM - " + lines[out_idx].desc, reversal_amount, "reversal")
    lines.insert(min(len(lines), out_idx + 1 + rng.randint(1, 3)), back)
    amounts_distinct(lines)
    return lines


def glue(holder):
    """The holder's name cut at 20 characters with the next word glued on (`ÖRNEK DEMİR ÇELİKSANA`)."""
    words = holder.split()
    out = words[0]
    for w in words[1:]:
        if len(out) >= 14:
            return out + w[:4]
        out += " " + w
    return out


def holder_company(trade):
    head = rng.choice(HEADS)
    full = "%s %s SANAYİ VE TİCARET LİMİTED ŞİRKETİ" % (head, trade)
    g._used.add(full)
    return full, shortened(full)


def expect(fname, lines):
    EXPECTED[fname] = [l for l in lines if l.kind != "debit"]
    SOURCES[fname] = [l.desc for l in lines]


def write_expected(fname):
    with open(g.path(fname + ".expected.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("date\tamount\tname\tident\tkind\tcase\n")
        for l in sorted(EXPECTED[fname], key=lambda l: l.when):
            f.write("%s\t%d\t%s\t%s\t%s\t%s\n" % (l.when.strftime("%Y-%m-%d"), l.amount, g.fold(l.shown),
                                                  l.ident, l.kind, l.case))


def fees(lines, fee_text, bsmv=True):
    """A fee (and its tax) booked right after each outgoing transfer."""
    out = []
    for l in lines:
        out.append(l)
        if l.kind == "debit" and l.extra.get("ref_of") is not None:
            out.append(debit(fee_text, -rng.choice([671, 1052, 1590]), follow=True))
            if bsmv:
                out.append(debit("BSMV", -rng.choice([34, 53, 80]), follow=True))
    return out


def refs(lines, n=12):
    ref = None
    for l in lines:
        if not l.follow:
            ref = g.fake10() if n == 10 else g.fake11() if n == 11 else g.digits(n)
        l.extra["ref"] = ref


# =============================================================================================
# 1. QNB, XLSX (openpyxl): signed İşlem Tutarı, newest first, name between " - "

def qnb():
    fname = "qnb_hesap_hareketleri.xlsx"
    holder, short = holder_company("KUYUMCULUK")
    lines = credits(lambda n, t: "FAST GELEN - %s - %s" % (n, t) if t else "FAST GELEN - %s" % n, holder, short,
                    lambda n, t: "FAST GİDEN - %s - %s" % (n, t))
    lines = fees(lines, "FAST ÜCRETİ")
    g.schedule(lines, 2025, 11)
    refs(lines)
    expect(fname, lines)
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    ws.append(["QNB Bank A.Ş."])
    ws.append(["Hesap Hareketleri"])
    ws.append([])
    for k, v in (("Müşteri Unvanı", short), ("IBAN", g.iban("0111")), ("Şube", "KAPALIÇARŞI / İSTANBUL"),
                 ("Tarih Aralığı", "01.11.2025 - 30.11.2025")):
        ws.append([k, v])
    ws.append([])
    ws.append(["İşlem Tarihi", "Valör", "Açıklama", "İşlem Tutarı", "Bakiye", "Dekont No"])
    for l in reversed(lines):
        ws.append([l.when.strftime("%d.%m.%Y"), l.when.strftime("%d.%m.%Y"), l.desc, g.num(l.amount),
                   g.num(l.balance), l.extra["ref"]])
        for c in (4, 5):
            ws.cell(ws.max_row, c).number_format = "#,##0.00"
    ws.append([])
    ws.append(["Toplam Alacak", "", "", g.num(sum(l.amount for l in lines if l.amount > 0))])
    ws.append(["Toplam Borç", "", "", g.num(sum(l.amount for l in lines if l.amount < 0))])
    wb.save(g.path(fname))
    g.fix_zip_dates(g.path(fname))
    return fname


# =============================================================================================
# 2. Enpara, XLS (xlwt): Tarih / Hareket tipi / Açıklama / İşlem Tutarı / Bakiye, newest first

def enpara():
    fname = "enpara_hesap_hareketleri.xls"
    holder, short = holder_company("MÜCEVHERAT")

    def fin(n, t):
        return "%s, %s tarafından aktarılan%s" % (n, n, (", " + t) if t else "")

    lines = credits(fin, holder, short, lambda n, t: "%s, %s" % (n, t), glued=True)
    g.schedule(lines, 2025, 10)
    expect(fname, lines)
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hesap Hareketleri")
    bold = xlwt.easyxf("font: bold on")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    ws.write(0, 0, "Enpara.com Hesap Hareketleri", bold)
    for i, (k, v) in enumerate((("Ad Soyad / Unvan", short), ("Hesap", "Vadesiz TL - " + g.digits(8)),
                                ("IBAN", g.iban("0157")), ("Dönem", "01.10.2025 - 31.10.2025"))):
        ws.write(2 + i, 0, k, bold)
        ws.write(2 + i, 1, v)
    header = ["Tarih", "Hareket tipi", "Açıklama", "İşlem Tutarı (TL)", "Bakiye (TL)"]
    for c, h in enumerate(header):
        ws.write(7, c, h, bold)
    r = 8
    for l in reversed(lines):
        kind = ("Gelen Transfer" if l.amount > 0 and "tarafından" in l.desc else
                "İptal/İade" if l.desc.startswith("TERS") else
                "Otomatik Ödeme" if "ÖDEME" in l.desc else
                "Giden Transfer" if l.amount < 0 else "Gelen Transfer")
        ws.write(r, 0, l.when.strftime("%d.%m.%Y"))
        ws.write(r, 1, kind)
        ws.write(r, 2, l.desc)
        ws.write(r, 3, g.num(l.amount) * 1.0, money)
        ws.write(r, 4, g.num(l.balance) * 1.0, money)
        r += 1
    wb.save(g.path(fname))
    return fname


# =============================================================================================
# 3. Denizbank, ';' text in windows-1254: dot-decimal amounts, the GSM bill's comma runs

def denizbank():
    fname = "denizbank_hesap_hareketleri.csv"
    holder, short = holder_company("DEMİR ÇELİK")
    lines = credits(lambda n, t: "GELEN FAST %s %s" % (n, t), holder, short,
                    lambda n, t: "GIDEN FAST %s %s" % (n, t), plain=4)
    lines = fees(lines, "FAST ISLEM UCRETI")
    g.schedule(lines, 2025, 12)
    refs(lines, 10)
    expect(fname, lines)
    rows = [["DENIZBANK A.S. HESAP HAREKETLERI"], ["Musteri", short], ["IBAN", g.iban("0134")],
            ["Donem", "01.12.2025-31.12.2025"], [],
            ["Tarih", "Aciklama", "Tutar", "Bakiye", "Referans"]]
    for l in lines:
        rows.append([l.when.strftime("%d.%m.%Y"), l.desc, "%.2f" % (l.amount / 100), "%.2f" % (l.balance / 100),
                     l.extra["ref"]])
    with open(g.path(fname), "w", encoding="cp1254", newline="") as f:
        csv.writer(f, delimiter=";", lineterminator="\r\n").writerows(rows)
    return fname


# =============================================================================================
# 4. TEB, PDF (reportlab): `1.234,56 TL`, signed, oldest first, wrapped descriptions

def teb():
    fname = "teb_hesap_ekstresi.pdf"
    holder, short = holder_company("OTOMOTİV")
    lines = credits(lambda n, t: "EFT GELEN - %s - %s" % (n, t) if t else "EFT GELEN - %s" % n, holder, short,
                    lambda n, t: "EFT GİDEN - %s - %s" % (n, t))
    lines = fees(lines, "EFT MASRAFI")
    g.schedule(lines, 2025, 9)
    expect(fname, lines)
    c, size = g.pdf_canvas(fname, "Hesap Ekstresi")
    rows = [[l.when.strftime("%d.%m.%Y"), l.desc, g.tr_num(l.amount) + " TL", g.tr_num(l.balance) + " TL"]
            for l in lines]
    columns = [("Tarih", 32, "L", 0), ("Açıklama", 90, "L", 62), ("Tutar", 470, "R", 0), ("Bakiye", 563, "R", 0)]
    own_iban = g.iban("0032")

    def heading(c, page):
        w, h = size
        c.setFont("DejaVu-Bold", 11)
        c.drawString(32, h - 40, "TEB")
        c.setFont("DejaVu", 7)
        c.drawString(32, h - 50, "Türk Ekonomi Bankası A.Ş.")
        c.setFont("DejaVu-Bold", 10)
        c.drawRightString(w - 32, h - 40, "HESAP EKSTRESİ")
        c.setFont("DejaVu", 8)
        y = h - 70
        for k, v in (("Unvan", short), ("IBAN", own_iban), ("Dönem", "01.09.2025 - 30.09.2025")):
            c.drawString(32, y, k)
            c.drawString(100, y, ": " + v)
            y -= 11
        return y - 10

    def footer(c, n, total, last, y):
        c.setFont("DejaVu", 6.5)
        c.drawRightString(size[0] - 32, 30, "Sayfa %d / %d" % (n, total))

    g.draw_table(c, size, heading, columns, rows, 14, footer)
    return fname


# =============================================================================================
# 5. ING, HTML: `+1.250,00` / `-145,00`, newest first

def ing():
    fname = "ing_hesap_hareketleri.html"
    holder, short = holder_company("TEKSTİL")
    lines = credits(lambda n, t: "Gelen EFT - %s - %s" % (n, t), holder, short,
                    lambda n, t: "Giden EFT - %s - %s" % (n, t))
    lines = fees(lines, "EFT Ücreti", bsmv=False)
    g.schedule(lines, 2025, 11)
    expect(fname, lines)
    esc = html.escape
    body = "\n".join(
        "<tr><td>%s</td><td>%s</td><td class=\"num\">%s</td><td class=\"num\">%s</td></tr>"
        % (l.when.strftime("%d.%m.%Y"), esc(l.desc), g.tr_num(l.amount, plus=True), g.tr_num(l.balance))
        for l in reversed(lines))
    page = """<!DOCTYPE html>
<html lang="tr"><head><meta charset="utf-8"><title>ING - Hesap Hareketleri</title></head>
<body>
<h2>ING Bank A.Ş. · Hesap Hareketleri</h2>
<table class="meta"><tr><td>Hesap Sahibi</td><td>%s</td></tr><tr><td>IBAN</td><td>%s</td></tr>
<tr><td>Dönem</td><td>01.11.2025 - 30.11.2025</td></tr></table>
<table class="tx">
<thead><tr><th>İşlem Tarihi</th><th>Açıklama</th><th>Tutar (TL)</th><th>Bakiye (TL)</th></tr></thead>
<tbody>
%s
</tbody></table>
<p>Bu belge bilgi amaçlıdır.</p>
</body></html>
""" % (esc(short), g.iban("0099"), body)
    with open(g.path(fname), "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    return fname


# =============================================================================================
# 6. VakıfBank account export, XLSX through LibreOffice: İşlem Adı and Açıklama apart

def vakif_rows(fname):
    holder, short = holder_company("KUYUMCULUK")
    lines = credits(lambda n, t: "Gelen FAST Anlık Ödeme|%s - %s" % (n, t), holder, short,
                    lambda n, t: "Giden FAST|%s - %s" % (n, t))
    lines = fees(lines, "FAST Masrafı|")
    for l in lines:
        if "|" not in l.desc:
            l.desc = ("Gelen EFT Otomatik Yatan|" if l.amount > 0 else "Otomatik Ödeme|") + l.desc
    g.schedule(lines, 2025, 10)
    for l in lines:
        l.extra["kind"], l.desc = l.desc.split("|", 1)
        if l.extra["kind"] != "Gelen FAST Anlık Ödeme" and l.kind == "debit" and not l.desc:
            l.desc = l.extra["kind"]
    expect(fname, lines)
    out = [["T. VAKIFLAR BANKASI T.A.O."], ["HESAP HAREKETLERİ"], [], ["Müşteri Unvanı", short],
           ["IBAN", g.iban("0015")], ["Dönem", "01.10.2025 - 31.10.2025"], [],
           ["Tarih", "Saat", "İşlem No", "Tutar", "Bakiye", "İşlem Adı", "Açıklama"]]
    for l in reversed(lines):
        out.append([l.when.strftime("%d.%m.%Y"), l.when.strftime("%H:%M"), g.digits(9), "%.2f" % (l.amount / 100),
                    "%.2f" % (l.balance / 100), l.extra["kind"], l.desc])
    return out


# =============================================================================================
# 7. Albaraka, XLS through LibreOffice: unsigned Borç and Alacak columns, oldest first

def albaraka_rows(fname):
    holder, short = holder_company("MÜCEVHERAT")
    lines = credits(lambda n, t: "GELEN HAVALE %s %s" % (n, t), holder, short,
                    lambda n, t: "GİDEN HAVALE %s %s" % (n, t))
    g.schedule(lines, 2025, 12)
    expect(fname, lines)
    opening = lines[0].balance - lines[0].amount
    out = [["ALBARAKA TÜRK KATILIM BANKASI A.Ş."], ["HESAP EKSTRESİ"], ["Müşteri", short],
           ["IBAN", g.iban("0203")], ["Dönem", "01.12.2025 - 31.12.2025"], [],
           ["Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"],
           ["01.12.2025", "DEVİR", "", "", "%.2f" % (opening / 100)]]
    for l in lines:
        out.append([l.when.strftime("%d.%m.%Y"), l.desc, "%.2f" % (-l.amount / 100) if l.amount < 0 else "",
                    "%.2f" % (l.amount / 100) if l.amount > 0 else "", "%.2f" % (l.balance / 100)])
    out += [[], ["", "TOPLAM", "%.2f" % (-sum(l.amount for l in lines if l.amount < 0) / 100),
                 "%.2f" % (sum(l.amount for l in lines if l.amount > 0) / 100)]]
    return out


# =============================================================================================
# 8. Türkiye Finans, tab-separated UTF-8 with a BOM: `1.234,56`, `-145,00`

def turkiyefinans():
    fname = "turkiyefinans_hesap_hareketleri.txt"
    holder, short = holder_company("GIDA")
    lines = credits(lambda n, t: "FAST GELEN / %s / %s" % (n, t), holder, short,
                    lambda n, t: "FAST GİDEN / %s / %s" % (n, t))
    lines = fees(lines, "FAST ÜCRET")
    g.schedule(lines, 2025, 11)
    refs(lines, 12)
    expect(fname, lines)
    rows = [["TÜRKİYE FİNANS KATILIM BANKASI A.Ş."], ["Hesap Sahibi", short], ["Dönem", "01.11.2025 - 30.11.2025"],
            [], ["İşlem Tarihi", "Açıklama", "Tutar", "Bakiye", "Dekont No", "Kanal"]]
    for l in reversed(lines):
        rows.append([l.when.strftime("%d.%m.%Y %H:%M"), l.desc, g.tr_num(l.amount), g.tr_num(l.balance),
                     l.extra["ref"], "İnternet" if "FAST" in l.desc else "Sistem"])
    with open(g.path(fname), "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f, delimiter="\t", lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL).writerows(rows)
    return fname


# =============================================================================================
# 9. Garanti BBVA, XLSX (openpyxl): Tarih | Açıklama | Etiket | Tutar | Bakiye | Dekont No

def garanti_xlsx():
    fname = "garanti_bbva_hesap_hareketleri.xlsx"
    holder, short = holder_company("İNŞAAT")
    lines = credits(lambda n, t: "%s-FAST-%s" % (n, t), holder, short, lambda n, t: "%s-FAST-%s" % (n, t))
    lines = fees(lines, "FAST ÜCRETİ")
    g.schedule(lines, 2025, 10)
    refs(lines, 9)
    expect(fname, lines)
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    for k, v in (("Hesap Sahibi", short), ("IBAN", g.iban("0062")), ("Tarih Aralığı", "01.10.2025 - 31.10.2025")):
        ws.append([k, v])
    ws.append([])
    ws.append(["Tarih", "Açıklama", "Etiket", "Tutar", "Bakiye", "Dekont No"])
    for l in reversed(lines):
        etiket = "Para Transferi" if "FAST" in l.desc else ("Fatura" if "ÖDEME" in l.desc else "Diğer")
        ws.append([l.when.strftime("%d/%m/%Y"), l.desc, etiket, g.num(l.amount), g.num(l.balance), l.extra["ref"]])
    wb.save(g.path(fname))
    g.fix_zip_dates(g.path(fname))
    return fname


# =============================================================================================
# 10. Halkbank, PDF (reportlab): signed Tutar, newest first, `Sorgu No`

def halkbank_pdf():
    fname = "halkbank_hesap_hareketleri.pdf"
    holder, short = holder_company("PAZARLAMA")
    lines = credits(lambda n, t: "GELEN FAST/%s/%s/Sorgu No:%s" % (n, t, g.fake10()), holder, short,
                    lambda n, t: "GİDEN FAST/%s/%s" % (n, t))
    lines = fees(lines, "FAST ÜCRETİ")
    g.schedule(lines, 2025, 11)
    expect(fname, lines)
    c, size = g.pdf_canvas(fname, "Hesap Hareketleri")
    rows = [[l.when.strftime("%d.%m.%Y"), l.desc, g.tr_num(l.amount), g.tr_num(l.balance)] for l in reversed(lines)]
    columns = [("İşlem Tarihi", 32, "L", 0), ("Açıklama", 95, "L", 64), ("Tutar", 480, "R", 0),
               ("Bakiye", 563, "R", 0)]
    own_iban = g.iban("0012")

    def heading(c, page):
        w, h = size
        c.setFont("DejaVu-Bold", 11)
        c.drawString(32, h - 40, "HALKBANK")
        c.setFont("DejaVu", 8)
        y = h - 62
        for k, v in (("Müşteri", short), ("IBAN", own_iban), ("Dönem", "01.11.2025 - 30.11.2025")):
            c.drawString(32, y, "%s: %s" % (k, v))
            y -= 11
        return y - 10

    def footer(c, n, total, last, y):
        c.setFont("DejaVu", 6.5)
        c.drawRightString(size[0] - 32, 30, "%d / %d" % (n, total))

    g.draw_table(c, size, heading, columns, rows, 13, footer)
    return fname


# =============================================================================================
# 11. İş Bankası, HTML: `*`-separated descriptions, Tarih/Saat in one cell

def isbank_html():
    fname = "isbankasi_hesap_hareketleri.html"
    holder, short = holder_company("KUYUMCULUK")
    lines = credits(lambda n, t: "%s*0062*%s*%s*FAST" % (n, t, g.fake10()), holder, short,
                    lambda n, t: "%s*0046*%s*%s*FAST" % (n, t, g.fake10()))
    lines = fees(lines, "FAST ÜCRETİ*")
    g.schedule(lines, 2025, 11)
    refs(lines, 14)
    expect(fname, lines)
    esc = html.escape
    body = "\n".join(
        "<tr><td>%s</td><td>%s</td><td align=\"right\">%s</td><td align=\"right\">%s</td><td>%s</td><td>%s</td>"
        "<td>%s</td></tr>"
        % (l.when.strftime("%d/%m/%Y-%H:%M:%S"), "İşCep" if "FAST" in l.desc else "Sistem",
           g.tr_num(l.amount), g.tr_num(l.balance), "FAST" if "FAST" in l.desc else "Diğer", esc(l.desc),
           l.extra["ref"]) for l in lines)
    page = """<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>Hesap Hareketleri</title></head><body>
<table><tr><td><b>TÜRKİYE İŞ BANKASI A.Ş.</b></td></tr>
<tr><td>Müşteri Adı</td><td>%s</td></tr><tr><td>IBAN</td><td>%s</td></tr></table>
<table border="1">
<tr><th>Tarih/Saat</th><th>Kanal/Şube</th><th>İşlem Tutarı</th><th>Bakiye</th><th>İşlem Tipi</th><th>Açıklama</th>
<th>Referans</th></tr>
%s
</table></body></html>
""" % (esc(short), g.iban("0064"), body)
    with open(g.path(fname), "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    return fname


# =============================================================================================
# 12. Ziraat Katılım, HTML: unsigned Borç / Alacak columns, newest first

def ziraat_katilim():
    fname = "ziraatkatilim_hesap_hareketleri.html"
    holder, short = holder_company("ELEKTRONİK")
    lines = credits(lambda n, t: "Gelen FAST: %s %s" % (n, t), holder, short,
                    lambda n, t: "Giden FAST: %s %s" % (n, t))
    g.schedule(lines, 2025, 10)
    expect(fname, lines)
    esc = html.escape
    money = lambda k: g.tr_num(abs(k)) if k else ""
    body = "\n".join(
        "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>"
        % (l.when.strftime("%d.%m.%Y"), esc(l.desc), money(-l.amount if l.amount < 0 else 0),
           money(l.amount if l.amount > 0 else 0), g.tr_num(l.balance)) for l in reversed(lines))
    page = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Ziraat Katılım Hesap Hareketleri</title></head><body>
<p>Ziraat Katılım Bankası A.Ş. - Hesap Hareketleri</p>
<table><tr><td>Müşteri:</td><td>%s</td></tr><tr><td>IBAN:</td><td>%s</td></tr></table>
<table>
<tr><th>Tarih</th><th>Açıklama</th><th>Borç</th><th>Alacak</th><th>Bakiye</th></tr>
%s
</table></body></html>
""" % (esc(short), g.iban("0209"), body)
    with open(g.path(fname), "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    return fname


# =============================================================================================

def self_check():
    problems = []
    squash = lambda s: re.sub(r"[^A-Z0-9]", "", g.fold(s))
    for fname, lines in EXPECTED.items():
        text = squash(" ".join(SOURCES[fname]))
        amounts = [l.amount for l in lines]
        if len(set(amounts)) != len(amounts):
            problems.append("%s: two credits share an amount" % fname)
        for l in lines:
            if l.shown and squash(l.shown) not in text:
                problems.append("%s: name %s not in the statement" % (fname, l.shown))
            if l.amount <= 0:
                problems.append("%s: amount %d" % (fname, l.amount))
        for desc in SOURCES[fname]:
            for run in re.findall(r"(?<![0-9])[0-9]{10,11}(?![0-9])", re.sub(r"TR[0-9]{24}", " ", desc)):
                if (len(run) == 11 and g.tckn_ok(run)) or (len(run) == 10 and g.vkn_ok(run)):
                    problems.append("%s: stray valid identity %s in %r" % (fname, run, desc))
    if problems:
        sys.exit("\n".join(problems))


def main():
    files = [qnb(), enpara(), denizbank(), teb(), ing()]
    vk_name, al_name = "vakifbank_hesap_hareketleri.xlsx", "albaraka_hesap_ekstresi.xls"
    vk_lines = vakif_rows(vk_name)
    al_lines = albaraka_rows(al_name)
    g.soffice([(vk_lines, [2, 2, 2, 1, 1, 2, 2], vk_name, "xlsx:Calc MS Excel 2007 XML"),
               (al_lines, [2, 2, 1, 1, 1], al_name, "xls:MS Excel 97")])
    files += [vk_name, al_name, turkiyefinans(), garanti_xlsx(), halkbank_pdf(), isbank_html(), ziraat_katilim()]
    self_check()
    for f in files:
        write_expected(f)
    for f in files:
        print("%-45s %7d bytes %3d credits" % (f, os.path.getsize(g.path(f)), len(EXPECTED[f])))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Synthetic statements on which the payer is easy to misread: the account holder printed in the
header and again inside incoming descriptions, courts and public bodies as senders, notes that name
other people or are glued to the sender, and credits that are no sale at all.

Uses the helpers of generate.py with a seed of its own, so the files written there stay as they are.
Every person and company is invented; banks, courts and public bodies are real names.

The expected files here have two more columns than generate.py's: kind (sale, own for the holder's
own money, none for a credit that is no sale) and the case the line stands for (holder, institution,
slot, nonsale, plain).  Run with Debian's python3 (python3-openpyxl, python3-xlwt, python3-reportlab).
"""

import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate as g  # noqa: E402

g.rng = random.Random(20261212)
rng = g.rng

EXPECTED = {}
SOURCES = {}


class Line(g.Tx):
    def __init__(self, desc, amount, payer, kind, case, ident="0", follow=False):
        super().__init__(desc, amount, payer if kind == "sale" else None, ident, follow)
        self.shown = payer or ""
        self.kind = kind
        self.case = case


def sale(desc, payer, case, ident="0", amount=None):
    return Line(desc, amount if amount is not None else g.sale(), payer, "sale", case, ident)


def own(desc, holder, amount):
    return Line(desc, amount, holder, "own", "holder")


def none(desc, amount, case="nonsale"):
    return Line(desc, amount, "", "none", case)


def debit(desc, amount, follow=False):
    return Line(desc, amount, None, "debit", "", follow=follow)


def expect(fname, lines):
    EXPECTED[fname] = [l for l in lines if l.kind != "debit"]
    SOURCES[fname] = [l.desc for l in lines]


def write_expected(fname):
    with open(g.path(fname + ".expected.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("date\tamount\tname\tident\tkind\tcase\n")
        for l in sorted(EXPECTED[fname], key=lambda l: l.when):
            f.write("%s\t%d\t%s\t%s\t%s\t%s\n" % (l.when.strftime("%Y-%m-%d"), l.amount, g.fold(l.shown),
                                                  l.ident, l.kind, l.case))


def distinct_amounts(lines):
    """Credits are matched by date and amount: no two credits share an amount."""
    seen = set()
    for l in lines:
        while l.amount > 0 and l.amount in seen:
            l.amount += 100
        seen.add(l.amount)


def child_of(parent):
    """A child's first name with the parent's surname, as a parent types it in a note."""
    first = rng.choice(g.FIRST_F + g.FIRST_M)
    return "%s %s" % (g.tr_title(first), g.tr_lower(parent.split()[1]))


# =============================================================================================
# Yapı Kredi XLS: the holder in the meta rows and at the end of many incoming notes

def yapikredi_holder():
    fname = "yapikredi_hesap_sahibi.xls"
    holder = g.person("F")
    acct = g.digits(8)
    own_iban = g.iban("0067", "10000000" + acct)
    p = [g.person() for _ in range(16)]
    co = g.company("TEKSTİL", "SAN. VE TİC. LTD. ŞTİ.")
    co2 = g.company("İNŞAAT", "TİC. A.Ş.")
    H = holder
    lines = [
        sale("GELEN FAST - %s - %s fatura ödemesi" % (co, H), co, "holder"),
        sale("GELEN EFT - KONYA MAHKEMELER VEZNESİ - Konya 3. Asliye Hukuk Mahkemesi-2024/512 Esas-%s" % H,
             "KONYA MAHKEMELER VEZNESİ", "institution", amount=4870000),
        sale("GELEN FAST - %s - %s cari hesap" % (p[0], H), p[0], "holder"),
        debit("GİDEN FAST - %s" % g.tr_title(p[1]), -1500000),
        debit("ELEKTRONİK FON TRANSFERİ (EFT) ÜCRETİ-FAST/%s/Borç" % g.tr_title(p[1])[:15], -671, follow=True),
        sale("GELEN FAST - %s - %s %s" % (g.tr_title(p[2]), g.note(), H), p[2], "holder"),
        sale("GELEN EFT - Adalet Bak.OD.HES2025%s/%s S.GN.EMR - Talimat No: %s"
             % ("0617", g.digits(9), g.digits(9)), "Adalet Bak OD HES", "institution", amount=1399500),
        own("GELEN HAVALE -%s -%s" % (H, H), H, 2000000),
        sale("GELEN FAST - %s - %s eylül kurs ücreti" % (p[3], child_of(p[3])), p[3], "slot"),
        none("NEMA  FON SATIŞ - YFBL1 - PAY ADEDİ: 512 FİYAT: 1.304417", 66786),
        sale("GELEN HAVALE -%s -%s için %s" % (p[4], g.tr_title(p[5]), g.note()), p[4], "slot"),
        sale("GELEN EFT - %s - %s hakediş ödemesi" % (co2, H), co2, "holder", amount=18500000),
        own("%s TESLİMATI" % H, H, 3500000),
        sale("GELEN EFT - İZMİR BÖLGE ADLİYE MAHKEMESİ VEZNELERİ - 2025/88 D.İş %s" % H,
             "İZMİR BÖLGE ADLİYE MAHKEMESİ VEZNELERİ", "institution", amount=2215000),
        none("%s NOLU YKY YATIRIM HESABINDAN AKTARILAN" % g.digits(7), 1500000),
        sale("GELEN FAST - %s - %s %s ödemesi" % (p[6], g.tr_title(p[7]), g.note()), p[6], "slot"),
        none("YAPI KREDİ PORTFÖY KISA VADELİ BORÇLANMA ARAÇLARI FONU SATIŞ - PAY ADEDİ: 1.250 FİYAT: 2,845112",
             355639),
        sale("GELEN FAST - %s - %s" % (p[8], H), p[8], "holder"),
        none("VADELİ MEVDUAT ANAPARA DÖNÜŞ", 10000000),
        sale("GELEN EFT - ANKARA BÖLGE İDARE MAHKEMESİ BAŞKANLIĞI - 2025/1432 E. %s" % H,
             "ANKARA BÖLGE İDARE MAHKEMESİ BAŞKANLIĞI", "institution", amount=975000),
        own("GELEN EFT - %s - kendi hesabım" % H, H, 4000000),
        sale("GELEN HAVALE -%s -%s ödemesi" % (g.tr_lower(p[9]), g.note()), p[9], "slot"),
        sale("GELEN FAST - %s - %s" % (p[10], g.note()), p[10], "plain"),
        sale("GELEN FAST - %s - %s aidat %s" % (p[11], H, g.note()), p[11], "holder"),
        none("VADELİ HESAP KAPAMA ANAPARA VE FAİZ", 5012340),
        sale("GELEN FAST - EMRE %s - GİDEN FAST - EMRE %s  TARAFINDAN GÖNDERİLEN"
             % (p[12].split()[1], p[12].split()[1]), "EMRE " + p[12].split()[1], "slot"),
        sale("GELEN FAST - %s - %s" % (p[13], H), p[13], "holder"),
        sale("GELEN FAST - %s - %s %s" % (p[14], g.note(), H), p[14], "holder"),
        debit("FAIZ TAHAKKUKU    %s    TL" % acct, -1423),
    ]
    distinct_amounts(lines)
    g.schedule(lines, 2025, 10, night=True)
    ref = None
    for t in lines:
        if not t.follow:
            ref = g.digits(12)
        t.extra["ref"] = ref
    expect(fname, lines)

    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hesap Hareketleri")
    bold = xlwt.easyxf("font: bold on")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    ws.write(0, 0, "Hesap Hareketleri", bold)
    meta = [("Müşteri Adı Soyadı", holder), ("Müşteri Numarası", g.digits(8)),
            ("Şube", "%s-BEYOĞLU ŞUBESİ" % g.digits(3)), ("Hesap Adı", "VADESİZ TL HESABI"),
            ("IBAN/Hesap No", own_iban), ("Kullanılabilir Bakiye", g.tr_num(lines[-1].balance) + " TL"),
            ("Tarih Aralığı", "01/10/2025 - 31/10/2025")]
    for i, (k, v) in enumerate(meta):
        ws.write(2 + i, 0, k, bold)
        ws.write(2 + i, 1, ":")
        ws.write(2 + i, 2, v)
    header = ["Tarih", "Saat", "İşlem", "Kanal", "Referans No", "Açıklama", "İşlem Tutarı", "Bakiye", "Döviz Cinsi"]
    for c, h in enumerate(header):
        ws.write(10, c, h, bold)
    for c, v in enumerate(["-", "-", "-", "-", "-", "BLOKE BAKİYESİ", 8450.0, "-", "TL"]):
        ws.write(11, c, v)
    r = 12
    for t in lines:
        d = t.desc
        kind = "Para Transferleri" if d.startswith(("GELEN", "GİDEN")) or "ÜCRETİ" in d else (
            "Yatırım Fonu" if "FON" in d else ("Vadeli Mevduat" if "VADELİ" in d else "Diğer"))
        ws.write(r, 0, t.when.strftime("%d/%m/%Y"))
        ws.write(r, 1, t.when.strftime("%H:%M:%S") if kind == "Para Transferleri" else " ")
        ws.write(r, 2, kind)
        ws.write(r, 3, "Internet - Mobil" if rng.random() < 0.3 else "Diğer")
        ws.write(r, 4, t.extra["ref"])
        ws.write(r, 5, d)
        ws.write(r, 6, g.num(t.amount) * 1.0, money)
        ws.write(r, 7, g.num(t.balance) * 1.0, money)
        ws.write(r, 8, "TL")
        r += 1
    ws.col(5).width = 256 * 70
    wb.save(g.path(fname))
    return fname


# =============================================================================================
# Ziraat XLSX: "Sayın <holder>", Gönd: senders with notes glued on in lower or mixed case

def ziraat_holder():
    fname = "Hesap_Hareketleri_14102025.xlsx"
    holder = g.person("M")
    holder_co = "%s KUYUMCULUK" % g.tr_upper(holder.split()[1])
    cust = "999" + g.digits(6, "0123456789")
    own_iban = g.iban("0010", "90" + cust + "05001")
    card = "5124 **** **** %s" % g.digits(4, "0123456789")
    p = [g.person() for _ in range(14)]
    fis = lambda: "F" + "".join(rng.choice("ABCDEFGHKLMNPRSTUVYZ0123456789") for _ in range(5))

    def fast_in(name, bank, text):
        return "Gönd: %s %s%s-%s FAST işlemi" % (name, (text + " ") if text else "", bank, g.BANKS[bank])

    H = holder
    lines = [
        sale(fast_in(p[0], "0064", "kira depozitosu"), p[0], "slot"),
        sale(fast_in(p[1], "0046", "%s %s" % (g.tr_title(H), g.note())), p[1], "holder"),
        sale(fast_in(p[2], "0062", "Ödeme %s için" % g.tr_title(p[3])), p[2], "slot"),
        debit("Türkiye Garanti Bankası A.Ş./%s-%s/kira ekimFAST işlemi" % (g.iban("0062"), g.tr_lower(p[4])),
              -3250000),
        debit("MESAJ ÜCRETİ TUTARI", -671, follow=True),
        sale(fast_in(p[5], "0111", "Takı Bedeli"), p[5], "slot"),
        own(fast_in(H, "0015", "kendi hesabım"), H, 6000000),
        none("SATIŞ IADE KARTNO:%s UYEISYERI:é(5) PROVIZYON:é(6)" % card, 129900),
        sale(fast_in(p[6], "0012", "%s bilezik" % g.tr_lower(p[7])), p[6], "slot"),
        own("Gönd: %s HESAPLAR ARASI E.F.T. Ziraat Bankası TL" % holder_co, holder_co, 5000000),
        sale(fast_in(p[8], "0067", ""), p[8], "plain"),
        sale("Gönd: %s GİDEN EFT - %s" % ("KONYA MAHKEMELER VEZNESİ", "KONYA MAHKEMELER VEZNESİ"),
             "KONYA MAHKEMELER VEZNESİ", "institution", amount=3120000),
        sale(fast_in(p[9], "0205", "Nişan Yüzüğü %s" % g.tr_upper(H)), p[9], "holder"),
        none("VADELİ HESAPTAN AKTARIM ANAPARA %s" % g.digits(9), 7500000),
        sale("%s %s Ziraat Mobil Havale" % (g.note(), p[10]), p[10], "plain"),
        sale(fast_in(p[11], "0010", "aidat eylül %s" % H), p[11], "holder"),
        none("KARTA İADE %s %s" % (card, "ÇARŞI OPTİK"), 45000),
        none("ZİRAAT PORTFÖY PARA PİYASASI FONU SATIŞI", 1250075),
        none("VADELİDEN VADESİZE AKTARIM", 3000000),
        none("HARCAMA İPTALİ %s" % "KAPALIÇARŞI OTOPARK", 35000),
        sale(fast_in(g.tr_lower(p[12]), "0046", "çeyrek"), p[12], "slot"),
        sale(fast_in(p[13], "0062", "KİRA DEPOZİTOSU"), p[13], "slot"),
    ]
    distinct_amounts(lines)
    g.schedule(lines, 2025, 10, last_day=14)
    for t in lines:
        t.extra["fis"] = fis() if not t.follow else None
    for a, b in zip(lines, lines[1:]):
        if b.follow:
            b.extra["fis"] = a.extra["fis"]
    expect(fname, lines)

    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    put = lambda r, c, v: ws.cell(row=r, column=c, value=v)
    put(5, 1, "Sayın %s" % holder)
    put(6, 1, "01.10.2025 - 14.10.2025 tarihleri arasındaki hesap hareketleri listelenmektedir.")
    put(7, 1, "Hesap Numarası"); put(7, 3, "1273-%s-5001 KAPALIÇARŞI/İSTANBUL ŞUBESİ TL" % cust)
    put(8, 1, "IBAN"); put(8, 3, own_iban)
    put(11, 1, "Hesap Hareketleri")
    for c, h in enumerate(["Tarih", "Fiş No", "Açıklama", "İşlem Tutarı", "Bakiye"], 1):
        put(12, c, h)
    r = 13
    for t in reversed(lines):
        put(r, 1, t.when.strftime("%d.%m.%Y"))
        put(r, 2, t.extra["fis"])
        put(r, 3, t.desc)
        put(r, 4, g.num(t.amount)).number_format = "#,##0.##"
        put(r, 5, g.num(t.balance)).number_format = "#,##0.##"
        r += 1
    put(r + 1, 1, "www.ziraatbank.com.tr")
    wb.save(g.path(fname))
    return fname


# =============================================================================================
# Yapı Kredi PDF: the same wording as the XLS, the holder in the page heading

def yapikredi_holder_pdf():
    fname = "Hesap_Hareketleri_hesap_sahibi_20251201_093015112.pdf"
    holder = g.person("F")
    own_iban = g.iban("0067", "10000000" + g.digits(8))
    p = [g.person() for _ in range(12)]
    co = g.company("GIDA", "TİC. A.Ş.")
    H = holder
    lines = [
        sale("GELEN FAST - %s - %s" % (p[0], H), p[0], "holder"),
        sale("GELEN EFT - %s - %s fatura ödemesi" % (co, H), co, "holder", amount=9100000),
        sale("GELEN EFT - İSTANBUL ANADOLU ADLİYESİ MAHKEMELER VEZNESİ - 2025/77 Esas-%s" % H,
             "İSTANBUL ANADOLU ADLİYESİ MAHKEMELER VEZNESİ", "institution", amount=2640000),
        own("GELEN HAVALE -%s -%s" % (H, H), H, 1500000),
        sale("GELEN FAST - %s - %s doğum günü %s" % (p[1], child_of(p[1]), g.note()), p[1], "slot"),
        none("NEMA  FON SATIŞ - YFBL1 - PAY ADEDİ: 230 FİYAT: 1.311250", 30159),
        sale("GELEN FAST - %s - %s cari hesap" % (p[2], H), p[2], "holder"),
        debit("GİDEN FAST - %s" % g.tr_title(p[3]), -900000),
        sale("GELEN HAVALE -%s -%s" % (p[4], g.note()), p[4], "plain"),
        none("%s NOLU YKY YATIRIM HESABINDAN AKTARILAN" % g.digits(7), 2500000),
        sale("GELEN FAST - %s - %s %s" % (p[5], g.note(), H), p[5], "holder"),
        own("%s TESLİMATI" % H, H, 2750000),
        sale("GELEN EFT - T.C. SAĞLIK BAKANLIĞI MERKEZ SAYMANLIK MÜDÜRLÜĞÜ - ödeme emri %s" % H,
             "T.C. SAĞLIK BAKANLIĞI MERKEZ SAYMANLIK MÜDÜRLÜĞÜ", "institution", amount=1180000),
        none("VADELİ MEVDUAT ANAPARA DÖNÜŞ", 20000000),
        none("HİSSE SENEDİ SATIŞ - THYAO - 100 ADET", 3124500),
        sale("GELEN FAST - %s - %s" % (p[6], H), p[6], "holder"),
        sale("GELEN FAST - %s - %s ve %s için" % (p[7], g.tr_title(p[8]), g.tr_title(p[9])), p[7], "slot"),
    ]
    distinct_amounts(lines)
    g.schedule(lines, 2025, 11, night=True)
    expect(fname, lines)
    c, size = g.pdf_canvas(fname, "Hesap Hareketleri")
    tl = lambda k: g.tr_num(k) + " TL"
    rows = []
    for t in lines:
        kind = "Para Gönder" if t.desc.startswith("GİDEN") else (
            "Para Transferleri" if t.desc.startswith("GELEN") else "Diğer")
        rows.append([t.when.strftime("%d/%m/%Y %H:%M:%S"), kind, "Diğer", t.desc, tl(t.amount), tl(t.balance)])
    columns = [("", 32, "L", 0), ("", 114, "L", 0), ("", 182, "L", 0), ("", 250, "L", 38), ("", 490, "R", 0),
               ("", 563, "R", 0)]

    def heading(c, page):
        w, h = size
        c.setFont("DejaVu-Bold", 11)
        c.drawString(32, h - 40, "Yapı ve Kredi Bankası A.Ş.")
        c.setFont("DejaVu", 8)
        c.drawRightString(w - 32, h - 40, "Hesap Hareketleri")
        y = h - 62
        if page == 1:
            for k, v in (("Müşteri Adı Soyadı:", holder), ("IBAN/Hesap No:", own_iban),
                         ("Hesap Adı:", "VADESİZ TL"), ("Tarih Aralığı:", "01/11/2025 - 30/11/2025")):
                c.drawString(32, y, k)
                c.drawString(130, y, v)
                y -= 11
            y -= 8
        c.setFont("DejaVu-Bold", 7.5)
        for title, x in (("Tarih", 32), ("Saat", 53), ("İşlem", 114), ("Kanal", 182), ("Açıklama", 250)):
            c.drawString(x, y, title)
        c.drawRightString(490, y, "İşlem Tutarı")
        c.drawRightString(563, y, "Bakiye")
        return y

    def footer(c, n, total, last, y):
        c.setFont("DejaVu", 6.5)
        c.drawString(32, 30, "Yapı ve Kredi Bankası A.Ş. · Bu belge bilgi amaçlıdır, hesap özeti yerine geçmez.")
        c.drawRightString(size[0] - 32, 30, "Sayfa %d / %d" % (n, total))

    g.draw_table(c, size, heading, columns, rows, 9, footer)
    return fname


def self_check():
    problems = []
    for fname, lines in EXPECTED.items():
        plain = lambda t: " ".join(re.sub(r"[^A-Z0-9]+", " ", g.fold(t)).split())
        text = plain(" ".join(SOURCES[fname]))
        for l in lines:
            if l.kind == "sale" and plain(l.shown) not in text:
                problems.append("%s: name %s not in the statement" % (fname, l.shown))
    if problems:
        sys.exit("\n".join(problems))


def main():
    files = [yapikredi_holder(), ziraat_holder(), yapikredi_holder_pdf()]
    self_check()
    for f in files:
        write_expected(f)
        print("%-55s %3d credits" % (f, len(EXPECTED[f])))


if __name__ == "__main__":
    main()

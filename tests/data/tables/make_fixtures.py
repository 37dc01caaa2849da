#!/usr/bin/python3
"""Writes the workbook fixtures of the table reader tests.

Run from anywhere: /usr/bin/python3 make_fixtures.py [NAME ...]. Without
names it writes every fixture; with names (file names such as
number_formats.xlsx) only those. Needs python3-openpyxl, python3-xlwt,
python3-xlsxwriter and LibreOffice (soffice). The outputs are committed so the tests need none of
these.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter
import xlwt
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def three_sheets_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hareketler"
    ws.append(["Tarih", "Açıklama", "İşlem Tutarı", "Onay"])
    ws.append([datetime.date(2024, 3, 5), "GELEN FAST - Gizem Erkoç - aidat", 1500, True])
    ws.append([datetime.datetime(2024, 3, 6, 23, 59, 59), "  Gönd: SELİN AYDOĞAN  ", 1500.5, False])
    ws.append([None, None, None, None])           # dropped: nothing in it
    ws.append(["", " ", None, None])              # dropped: blank after trimming
    ws.append([None, "BLOKE BAKİYESİ", -417.85, None])
    c = ws.cell(row=7, column=1, value=45357.0)
    c.number_format = "dd.mm.yyyy"
    c = ws.cell(row=7, column=3, value=12340)
    c.number_format = "#,##0.##"                  # a number, not a date
    c = ws.cell(row=7, column=4, value="#N/A")    # stored as an error cell
    ws2 = wb.create_sheet("Özet")
    ws2["B2"] = "ikinci"
    ws2["C2"] = 2
    ws3 = wb.create_sheet("Son")
    ws3["A1"] = "üçüncü"
    wb.save(out("three_sheets.xlsx"))
    return out("three_sheets.xlsx")


def date1904_xlsx():
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws["A1"] = datetime.date(2024, 3, 5)
    ws["B1"] = "1904"
    wb.save(out("date1904.xlsx"))


def exporter_style_xlsx():
    """A workbook shaped like the one a bank's non-Excel exporter writes:
    prefixed elements, no cell addresses, inline "str" strings, no shared
    strings, an unnumbered sheet part, an empty fill and a wrong dimension."""
    ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Type="{rel}/officeDocument" Target="/xl/workbook.xml" Id="R1"/>'
            '</Relationships>',
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Type="{rel}/worksheet" Target="/xl/worksheets/sheet.xml" Id="R2"/>'
            f'<Relationship Type="{rel}/styles" Target="/xl/styles.xml" Id="R3"/>'
            '</Relationships>',
        "xl/workbook.xml":
            f'<?xml version="1.0" encoding="utf-8"?><x:workbook {ns} {rns}>'
            '<x:sheets><x:sheet name="Hesap Hareketleri" sheetId="1" r:id="R2"/></x:sheets></x:workbook>',
        "xl/styles.xml":
            f'<?xml version="1.0" encoding="utf-8"?><x:styleSheet {ns}>'
            '<x:fills count="1"><x:fill/></x:fills>'
            '<x:cellXfs count="1"><x:xf numFmtId="0"/></x:cellXfs></x:styleSheet>',
        "xl/worksheets/sheet.xml":
            f'<?xml version="1.0" encoding="utf-8"?><x:worksheet {ns}>'
            '<x:dimension ref="A1:B2"/><x:sheetData>'
            '<x:row><x:c t="str"><x:v>Sayın AYŞE YILMAZ</x:v></x:c></x:row>'
            '<x:row/>'
            '<x:row><x:c t="str"><x:v>Tarih</x:v></x:c><x:c t="str"><x:v>Fiş No</x:v></x:c>'
            '<x:c t="str"><x:v>Açıklama</x:v></x:c><x:c t="str"><x:v>İşlem Tutarı</x:v></x:c></x:row>'
            '<x:row><x:c t="str"><x:v>14.10.2025</x:v></x:c><x:c t="str"><x:v>F04321</x:v></x:c>'
            '<x:c t="str"><x:v>Gönd: SELİN AYDOĞAN kira 0064-Türkiye İş Bankası A.Ş. FAST işlemi</x:v></x:c>'
            '<x:c><x:v>12340</x:v></x:c></x:row>'
            '<x:row><x:c t="str"><x:v>SATIŞ IADE UYEISYERI:é(5)</x:v></x:c></x:row>'
            '</x:sheetData></x:worksheet>',
    }
    with zipfile.ZipFile(out("exporter_style.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))


def sheets_xls():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hareketler")
    date = xlwt.easyxf(num_format_str="DD/MM/YYYY")
    ws.write(0, 0, "Tarih")
    ws.write(0, 1, "Açıklama")
    ws.write(0, 2, "İşlem Tutarı")
    ws.write(1, 0, datetime.date(2024, 3, 5), date)
    ws.write(1, 1, "GELEN HAVALE -BURCU ERENLER -kira mayıs")
    ws.write(1, 2, 1500)
    ws.write(2, 0, datetime.datetime(2024, 3, 6, 14, 58, 47), xlwt.easyxf(num_format_str="DD/MM/YYYY HH:MM:SS"))
    ws.write(2, 1, "  ığüşöç İĞÜŞÖÇ  ")
    ws.write(2, 2, 1500.5)
    ws.write(4, 2, -417.85)                         # row 4 stays empty
    ws2 = wb.add_sheet("İkinci")
    ws2.write(1, 1, "ikinci sayfa")
    ws3 = wb.add_sheet("Üçüncü")
    ws3.write(0, 0, "üçüncü sayfa")
    wb.save(out("sheets.xls"))


def spreadsheet_ods(source):
    """An OpenDocument spreadsheet: also a ZIP starting with "PK"."""
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless",
                        "--convert-to", "ods", "--outdir", tmp, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        produced = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".ods")
        shutil.copyfile(produced, out("spreadsheet.ods"))


def number_formats_xlsx():
    """Amounts and identifiers as numeric cells, each wearing the number format a
    statement exporter gives it: decimal formats (built-in and custom, with
    optional decimals as in "#,##0.##") on money, General, "0", "#,##0", a
    literal, and a scientific format on references and identity numbers."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    ws.append(["Tarih", "Fiş No", "Açıklama", "İşlem Tutarı", "Bakiye", "Referans No"])

    def row(r, values, formats):
        for c, (v, f) in enumerate(zip(values, formats), 1):
            cell = ws.cell(row=r, column=c, value=v)
            if f:
                cell.number_format = f

    row(2, ["14.10.2025", "F04321", "Gönd: SELİN AYDOĞAN kira", 1500, 12340, 123456789012],
        [None, None, None, "#,##0.##", "#,##0.00", None])
    row(3, ["13.10.2025", 7001234, "GELEN FAST - Gizem Erkoç - TCKN 10000000146", -417.85, 10840, 10000000146],
        [None, "0", None, "#,##0.##", "0.00", "General"])
    row(4, ["12.10.2025", 42, "NEMA FON SATIŞ - FİYAT", 2500, 1.304417, 12345678901],
        [None, '"No." 0', None, '#,##0.00 "TL"', "0.00", "0.00E+00"])
    row(5, [datetime.date(2025, 10, 11), "F04322", "GELEN HAVALE -BURCU ERENLER -", 750, 1500.5, 1500],
        ["dd.mm.yyyy", None, None, "[$-41F]#,##0.00;[Red]-#,##0.00", "#,##0.00", "#,##0"])
    wb.save(out("number_formats.xlsx"))


def number_columns_xls():
    """A legacy workbook shaped like a bank's XLS export: amounts and balances
    as numbers in a two-decimal format (whole lira stored as whole numbers,
    which xlwt writes as integer RK records), 12-digit references and an
    identity number as whole numbers; a second sheet whose amount column holds
    only whole numbers."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hesap Hareketleri")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    for c, h in enumerate(["Tarih", "Saat", "Referans No", "Açıklama", "İşlem Tutarı", "Bakiye", "Müşteri No"]):
        ws.write(0, c, h)
    rows = [
        ("01/10/2025", "09:15:02", 123456789012.0, "GELEN FAST - Gizem Erkoç - aidat", 1500.0, 10000.0, 10000000146.0),
        ("02/10/2025", "11:40:51", 123456789013.0, "GİDEN FAST - Kemal Yurtsever", -417.85, 9582.15, None),
        ("03/10/2025", " ", 123456789014.0, "GELEN HAVALE -BURCU ERENLER -kira", 7500, 17082.15, None),
    ]
    for r, values in enumerate(rows, 1):
        for c, v in enumerate(values):
            if v is None:
                continue
            if c in (4, 5):
                ws.write(r, c, v, money)
            else:
                ws.write(r, c, v)
    ws2 = wb.add_sheet("Özet")
    ws2.write(0, 3, "Toplam Alacak")
    ws2.write(0, 4, 9000.0, money)
    wb.save(out("number_columns.xls"))


def xlsx_escapes():
    """XlsxWriter writes characters XML cannot carry as Excel does: a carriage
    return as _x000D_, other control characters as _xHHHH_, and a literal
    "_x0041_" with its underscore escaped (_x005F_x0041_)."""
    wb = xlsxwriter.Workbook(out("regress/xlsx-escapes.xlsx"))
    ws = wb.add_worksheet("Hesap Hareketleri")
    money = wb.add_format({"num_format": "#,##0.00"})
    for c, h in enumerate(["Tarih", "Açıklama", "Gönderen", "İşlem Tutarı", "Bakiye"]):
        ws.write_string(0, c, h)
    rows = [
        ("05.03.2024", "GELEN FAST", "AHMET\r\nYILMAZ", 1500.0, 12345.67),
        ("06.03.2024", "GELEN EFT\x01", "AYŞE DEMİR", 2750.5, 15096.17),
        ("07.03.2024", "Ref _x0041_ kira", "MEHMET KAYA", 1000.0, 16096.17),
    ]
    for r, values in enumerate(rows, 1):
        for c, v in enumerate(values):
            if isinstance(v, float):
                ws.write_number(r, c, v, money)
            else:
                ws.write_string(r, c, v)
    wb.close()


def xls_cell_kinds():
    """Booleans and error cells in a legacy workbook (BOOLERR records), beside
    a number and a text."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hareketler")
    ws.write(0, 0, "Onay")
    ws.write(0, 1, True)
    ws.write(0, 2, False)
    ws.write(0, 3, 1)
    ws.row(1).set_cell_error(0, 0x2A)             # #N/A
    ws.row(1).set_cell_error(1, "#DIV/0!")
    ws.write(1, 2, "metin")
    wb.save(out("regress/xls-booleans-errors.xls"))


def xls_nul_cell():
    """A legacy workbook whose shared string holds a NUL character."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hareketler")
    ws.write(0, 0, "05.03.2024")
    ws.write(0, 1, "AHMET\x00YILMAZ")
    ws.write(0, 2, 1500.5)
    wb.save(out("regress/xls-nul-in-string.xls"))


def whole_amounts_xls():
    """A Yapı Kredi-like legacy export whose amounts and balances are all round
    sums, written as numbers in a two-decimal format: xlwt stores them as
    integers, and no value in the money columns has a fraction."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Hesap Hareketleri")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    ws.write(0, 0, "Hesap Hareketleri")
    header = ["Tarih", "Saat", "Referans No", "Açıklama", "İşlem Tutarı", "Bakiye", "Döviz Cinsi"]
    for c, h in enumerate(header):
        ws.write(2, c, h)
    rows = [
        ("01/10/2025", "09:15:02", 123456789012, "GELEN FAST - Gizem Erkoç - aidat", 1500, 10000),
        ("02/10/2025", "11:40:51", 123456789013, "GİDEN FAST - Kemal Yurtsever", -400, 9600),
        ("03/10/2025", "14:05:33", 123456789014, "GELEN HAVALE -BURCU ERENLER -kira", 7500, 17100),
        ("04/10/2025", "16:20:00", 123456789015, "GELEN EFT - VOLKAN SARIKAYA - bilezik", 12000, 29100),
    ]
    for r, values in enumerate(rows, 3):
        for c, v in enumerate(values):
            ws.write(r, c, v, money if c in (4, 5) else xlwt.Style.default_style)
        ws.write(r, 6, "TL")
    wb.save(out("regress/xls-whole-amounts.xls"))


def whole_amounts_xlsx():
    """An Akbank-like export written by openpyxl with its amounts as numbers in
    the General format: whole sums carry no decimals."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Hesap Hareketleri"
    ws.append(["Tarih", "Saat", "Tutar", "Bakiye", "Borç/Alacak", "Açıklama", "Fiş/Dekont No"])
    ws.append(["15.09.2025", "10:21", 2500, 12500, "A", "FAST:CEMRE YALÇINKAYA kolye", 700123])
    ws.append(["16.09.2025", "11:02", -300, 12200, "B", "FATURA ÖDEME/İGDAŞ", 700124])
    ws.append(["17.09.2025", "12:45", 8000, 20200, "A", "7777/MBL-HAV.EMRE TAŞDEMİR-4521", 700125])
    wb.save(out("regress/xlsx-whole-amounts-general.xlsx"))


CSV_HEADER = "Tarih;Açıklama;Gönderen;Tutar;Bakiye;"
CSV_PAYMENTS = [
    ("05.03.2024", "GELEN FAST", "AHMET YILMAZ", "1.500,00", "12.345,67"),
    ("06.03.2024", "GELEN EFT", "AYŞE DEMİR", "2.750,50", "15.096,17"),
    ("07.03.2024", "GELEN HAVALE", "MEHMET KAYA", "10.000,00", "25.096,17"),
    ("08.03.2024", "GELEN FAST", "ELİF ÖZTÜRK", "3.000,00", "28.096,17"),
    ("09.03.2024", "GELEN EFT", "ALİ VELİ", "4.000,00", "32.096,17"),
]


def payments_csv(name, sender):
    """A cp1254 ';' export of five payments (trailing ';', CRLF) whose third
    sender field is written as given: a stray or an unclosed quote."""
    lines = [CSV_HEADER]
    for k, (date, what, who, amount, balance) in enumerate(CSV_PAYMENTS):
        lines.append(";".join([date, what, sender if k == 2 else who, amount, balance]) + ";")
    with open(out(name), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1254"))


def csv_quotes():
    payments_csv("regress/csv-stray-quote.csv", '"MEHMET" KAYA')
    payments_csv("regress/csv-unclosed-quote.csv", '"MEHMET KAYA')


def minimal_xlsx(name, sheets, shared_strings=None):
    """A workbook of hand-written parts: sheets is a list of worksheet XML
    texts; shared_strings the sharedStrings part, if any."""
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="utf-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Type="{rel}/officeDocument" Target="xl/workbook.xml" Id="R1"/></Relationships>',
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join(f'<Relationship Type="{rel}/worksheet" Target="worksheets/sheet{i + 1}.xml" Id="S{i + 1}"/>'
                      for i in range(len(sheets)))
            + f'<Relationship Type="{rel}/sharedStrings" Target="sharedStrings.xml" Id="T1"/></Relationships>',
        "xl/workbook.xml":
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            f'xmlns:r="{rel}"><sheets>'
            + "".join(f'<sheet name="S{i + 1}" sheetId="{i + 1}" r:id="S{i + 1}"/>' for i in range(len(sheets)))
            + '</sheets></workbook>',
    }
    for i, sheet in enumerate(sheets):
        parts[f"xl/worksheets/sheet{i + 1}.xml"] = sheet
    if shared_strings is not None:
        parts["xl/sharedStrings.xml"] = shared_strings
    with zipfile.ZipFile(out(name), "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in parts.items():
            z.writestr(part, text.encode("utf-8"))


def xml_shapes():
    """Small workbooks for the XML shapes the worksheet and shared-strings
    readers must take the same way whatever the parser's callbacks split."""
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'

    def sheet(rows, before=""):
        return f'{before}<worksheet {ns}><sheetData>{rows}</sheetData></worksheet>'

    # Character references split the text the parser reports; an escape
    # counts only inside one <t>, even when split.
    minimal_xlsx("xml/split-text.xlsx", [sheet(
        '<row><c t="inlineStr"><is><t>A&#231;B _x00&#52;1_</t></is></c><c><v>1&#50;3</v></c>'
        '<c t="s"><v>0</v></c><c t="s"><v>1</v></c></row>')],
        f'<sst {ns}><si><t>&#304;&#351;lem</t></si>'
        '<si><r><t>_x00</t></r><r><t>41_</t></r><rPh sb="0"><t>okuma</t></rPh></si></sst>')
    # Prefixed names everywhere; an undeclared prefix names nothing we read.
    px = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    minimal_xlsx("xml/prefixed.xlsx", [
        f'<x:worksheet {px}><x:sheetData><x:row x:r="2"><x:c x:r="B2" x:t="s"><x:v>0</x:v></x:c>'
        '<x:c t="inlineStr"><x:is><x:r><x:t>iç</x:t></x:r></x:is></x:c><y:c r="E2"><x:v>9</x:v></y:c>'
        '<x:c r="D2"><y:v>8</y:v></x:c></x:row></x:sheetData></x:worksheet>'],
        f'<x:sst {px}><x:si><x:t>paylaşılan</x:t></x:si></x:sst>')
    # CDATA is text like any other; only a <v> right under its <c> counts.
    minimal_xlsx("xml/cdata-and-depth.xlsx", [sheet(
        '<row><c><v><![CDATA[12]]>3</v></c><c t="inlineStr"><is><t><![CDATA[<b>]]></t></is></c>'
        '<c t="str"><v>a<![CDATA[_x0041_]]></v></c><c><x><v>9</v></x><v>5</v></c>'
        '<c t="inlineStr"><is><r><t/></r><r><t>x</t></r></is></c></row>')])
    # A worksheet that breaks off is left out; the next one is read.
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, 4))
    minimal_xlsx("xml/damaged-sheet.xlsx", [sheet(rows)[:-40], sheet('<row><c t="inlineStr"><is><t>ikinci</t></is></c></row>')])
    # Shared strings that break off keep the strings before the damage.
    minimal_xlsx("xml/damaged-strings.xlsx", [sheet(
        '<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="s"><v>3</v></c></row>')],
        f'<sst {ns}><si><t>bir</t></si><si><t>iki</t></si><si><t>&amp;üç</t></si><si><t')
    # Cells out of order, one address twice (the later cell wins), a blank row.
    minimal_xlsx("xml/out-of-order.xlsx", [sheet(
        '<row r="3"><c r="B3"><v>1</v></c></row><row r="1"><c r="A1"><v>2</v></c><c r="A1"><v>3</v></c></row>'
        '<row r="2"><c r="C2" t="inlineStr"><is><t> </t></is></c></row>')])
    # A DTD's own entities are not expanded into text and its attribute
    # defaults are not taken as written.
    minimal_xlsx("xml/dtd.xlsx", [sheet(
        '<row><c t="inlineStr"><is><t>a&e;b</t></is></c><c><v>7</v></c></row>',
        '<!DOCTYPE worksheet [<!ENTITY e "x"><!ATTLIST c t CDATA "s">]>')])
    # Nesting past the parser's limit spoils the worksheet like malformed XML.
    deep = "<a>" * 300 + "</a>" * 300
    minimal_xlsx("xml/too-deep.xlsx", [sheet(f'<row><c><v>1</v></c>{deep}</row>'), sheet('<row><c><v>2</v></c></row>')])


def main():
    only = set(sys.argv[1:])
    if only:
        writers = {"number_formats.xlsx": number_formats_xlsx, "number_columns.xls": number_columns_xls,
                   "date1904.xlsx": date1904_xlsx, "exporter_style.xlsx": exporter_style_xlsx,
                   "sheets.xls": sheets_xls, "regress/xlsx-escapes.xlsx": xlsx_escapes,
                   "regress/xls-booleans-errors.xls": xls_cell_kinds, "regress/xls-nul-in-string.xls": xls_nul_cell,
                   "regress/csv-stray-quote.csv": csv_quotes, "regress/csv-unclosed-quote.csv": csv_quotes,
                   "regress/xls-whole-amounts.xls": whole_amounts_xls,
                   "regress/xlsx-whole-amounts-general.xlsx": whole_amounts_xlsx, "xml": xml_shapes}
        for name in sorted(only):
            writers[name]()
        return
    source = three_sheets_xlsx()
    date1904_xlsx()
    exporter_style_xlsx()
    sheets_xls()
    spreadsheet_ods(source)
    number_formats_xlsx()
    number_columns_xls()
    xlsx_escapes()
    xls_cell_kinds()
    xls_nul_cell()
    csv_quotes()
    whole_amounts_xls()
    whole_amounts_xlsx()
    xml_shapes()


if __name__ == "__main__":
    main()

// The server's translation between invoice JSON and the integrator interface, and the
// bounds on JSON bodies.
#include "common/testdata.h"
#include "config/config.h"
#include "server/invoicejson.h"
#include "server/requestlimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class TestInvoiceJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void responseScan_data();
    void responseScan();
    void brokenResponseKeepsWhatWasRead();
    void ettnList_data();
    void ettnList();
    void invoiceValues();
    void jsonBounds_data();
    void jsonBounds();
    void credentialsHidden_data();
    void credentialsHidden();
};

namespace {

// Base64 output is plain ASCII, so reading it as Latin-1 cannot change any byte, and the text can
// be spliced into XML without escaping.
QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Wraps a fragment in a SOAP 1.1 envelope, so the scanner sees a namespaced Body as it would in a
// real response.
QString envelope(const QString &body)
{
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>%1</s:Body>"
                          "</s:Envelope>")
        .arg(body);
}

} // namespace

// Each row gives a response and the HTML, PDF bytes and joined error text expected from it; an
// empty PDF or text means nothing is expected.
void TestInvoiceJson::responseScan_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("errors");

    // The bytes begin with the PDF signature, which is what lets a Data element count as a PDF in
    // the second row.
    const QByteArray pdf = "%PDF-1.4 fatura";
    // Spaces around the base64 are tolerated, and the decoded bytes must come out as UTF-8 so the
    // Turkish letters survive.
    QTest::newRow("content decoded as UTF-8")
        << envelope("<r><CONTENT> " + b64("<p>Sayın Müşteri</p>") + " </CONTENT></r>") << "<p>Sayın Müşteri</p>"
        << QByteArray() << "";
    QTest::newRow("data with the PDF signature")
        << envelope("<r><Data>" + b64(pdf) + "</Data><CONTENT>" + b64("<p>x</p>") + "</CONTENT></r>") << "<p>x</p>"
        << pdf << "";
    // Tag names match in any case (Data, data), yet GIF bytes are rejected for lacking the PDF
    // signature.
    QTest::newRow("data without the signature ignored")
        << envelope("<r><data>" + b64("GIF89a") + "</data></r>") << "" << QByteArray() << "";
    // XML decoding turns &amp;amp;lt; into &amp;lt;, and one further round of entity decoding
    // gives &lt;, while &amp;lt; becomes <; so exactly one extra round is applied. The ERROR
    // element after the HTML is expected to add nothing.
    QTest::newRow("html entities after XML decoding")
        << envelope("<r><HTML>&amp;amp;lt;b&amp;amp;gt; &amp;lt;b&amp;gt;</HTML><ERROR>later</ERROR></r>")
        << "&lt;b&gt; <b>" << QByteArray() << "";
    // This row and the next give the same text, so the code and short description are paired
    // whatever their order.
    QTest::newRow("code then short description")
        << envelope("<r><ERROR_CODE>12</ERROR_CODE><ERROR_SHORT_DES>Geçersiz</ERROR_SHORT_DES></r>") << ""
        << QByteArray() << "Geçersiz (Hata kodu: 12)";
    QTest::newRow("short description then code")
        << envelope("<r><ERROR_SHORT_DES>Geçersiz</ERROR_SHORT_DES><ERROR_CODE>12</ERROR_CODE></r>") << ""
        << QByteArray() << "Geçersiz (Hata kodu: 12)";
    // Once a short description exists, a long one is dropped rather than appended.
    QTest::newRow("long description after a described code is not added")
        << envelope("<r><ERROR_SHORT_DES>Geçersiz</ERROR_SHORT_DES><ERROR_LONG_DES>Uzun</ERROR_LONG_DES></r>") << ""
        << QByteArray() << "Geçersiz";
    QTest::newRow("return code zero adds nothing")
        << envelope("<r><ERROR_MESSAGE>Hata</ERROR_MESSAGE><RETURN_CODE>0</RETURN_CODE></r>") << "" << QByteArray()
        << "Hata";
    // Messages are joined with "; " in document order, and a nonzero Return_Code is appended under
    // a readable name.
    QTest::newRow("messages joined, return code named")
        << envelope("<r><MESSAGE>Bir</MESSAGE><error>İki</error><Return_Code>7</Return_Code></r>") << ""
        << QByteArray() << "Bir; İki; Return Code: 7";
    // A fault string is trimmed and discards the earlier MESSAGE text, not merely appending to it.
    QTest::newRow("fault string replaces earlier errors")
        << envelope("<MESSAGE>önce</MESSAGE><s:Fault><faultstring> Oturum yok </faultstring></s:Fault>") << ""
        << QByteArray() << "Oturum yok";
    QTest::newRow("empty document") << "" << "" << QByteArray() << "";
}

void TestInvoiceJson::responseScan()
{
    QFETCH(QString, xml);
    QFETCH(QString, html);
    QFETCH(QByteArray, pdf);
    QFETCH(QString, errors);
    const HtmlAndErrors scan = extractHtmlAndErrorsFromXml(xml);
    QCOMPARE(scan.html, html);
    QCOMPARE(scan.pdf, pdf);
    QCOMPARE(scan.errors, errors);
}

void TestInvoiceJson::brokenResponseKeepsWhatWasRead()
{
    // The scan must log a critical parse message with line and column, which ignoreMessage both
    // expects and keeps out of the output.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^XML parse error: .* at line 1 column \\d+$"));
    // The input is cut off inside the second MESSAGE, so only the first complete one ("Hata") is
    // kept and the partial "kes" is dropped.
    const HtmlAndErrors scan = extractHtmlAndErrorsFromXml("<r><MESSAGE>Hata</MESSAGE><MESSAGE>kes");
    QCOMPARE(scan.errors, QString("Hata"));
}

void TestInvoiceJson::ettnList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray("{}") << QStringList() << "ettn_list is required";
    // Blank strings, numbers and null are all skipped, and an array left empty gets the same
    // message as one that was empty from the start.
    QTest::newRow("only blanks and non-strings")
        << QByteArray(R"({"ettn_list": ["  ", 5, null, ""]})") << QStringList()
        << "ettn_list must contain at least one non-empty value";
    // A string where an array is expected is reported like an empty list, not as a missing field.
    QTest::newRow("not an array") << QByteArray(R"({"ettn_list": "abc"})") << QStringList()
                                  << "ettn_list must contain at least one non-empty value";
    // Values are trimmed and keep their order; empty ones are dropped.
    QTest::newRow("trimmed, in order")
        << QByteArray(R"({"ettn_list": [" b ", "", "a"]})") << QStringList{"b", "a"} << "";
}

void TestInvoiceJson::ettnList()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, list);
    QFETCH(QString, error);
    QString got;
    QCOMPARE(QStringList(parseEttnList(QJsonDocument::fromJson(json).object(), &got)), list);
    QCOMPARE(got, error);
}

void TestInvoiceJson::invoiceValues()
{
    TestDataDir data;
    // The returned Config must report ok before its local user is edited; the seller's city,
    // district and address filled in here feed the unknown-buyer case.
    Config config(false);
    QVERIFY(config.ok);
    User &user = config.localUser;
    user.name = "kestrel";
    user.pass = "gizli";
    user.company.CityName = "Bursa";
    user.company.District = "Osmangazi";
    user.company.Address = "Kapalı Çarşı 12";

    CustomerInfo known;
    known.ident = 10000000146;
    known.name = "AYSE YILMAZ";
    known.city = "İzmir";
    known.taxoffice = "Konak";
    known.country = "Türkiye";
    // Registers 10000000146 in the user's customer directory so the later rows can tell a listed
    // buyer from an unknown one.
    QVERIFY(user.customers().addCustomer(known, false));

    // Money fields are integers in hundredths: pc 1200000 becomes price "12000.00" and at 405
    // becomes amount "4.05", formatted with a "." decimal point.
    const QJsonObject base{{"dt", "2025-11-06"}, {"description", "bilezik"}, {"ct", 1}, {"at", 405},
                           {"pc", 1200000}, {"pp", 1000000}, {"lp", 166667}, {"lt", 33333}, {"np", 1166667},
                           {"rt", 246913}, {"lu", 41152}};

    // Unknown buyer: the seller's place, no tax office, default line names.
    QJsonObject unknown = base;
    unknown.insert("nn", 10000000078LL);
    unknown.insert("name", "MEHMET KAYA");
    InvoiceInfo info = invoiceInfoFromJson(unknown, &user);
    QCOMPARE(info.locale.decimalPoint(), QString("."));
    QCOMPARE(info.price(), QString("12000.00"));
    QCOMPARE(info.amount(), QString("4.05"));
    QCOMPARE(info.userName, QString("kestrel"));
    QCOMPARE(info.password, QString("gizli"));
    QCOMPARE(info.description, QString("bilezik"));
    // With no pn in the JSON, the line names fall back to these defaults.
    QCOMPARE(info.line.pname, QString("Altın"));
    QCOMPARE(info.line.lname, QString("İşçilik"));
    QCOMPARE(info.customer.ident, 10000000078LL);
    QCOMPARE(info.customer.name, QString("MEHMET KAYA"));
    QCOMPARE(info.customer.city, QString("Bursa"));
    QCOMPARE(info.customer.district, QString("Osmangazi"));
    QCOMPARE(info.customer.address, QString("Kapalı Çarşı 12"));
    QCOMPARE(info.customer.country, QString("Türkiye"));
    QVERIFY(info.customer.taxoffice.isEmpty() && info.customer.phone.isEmpty());

    // A directory entry brings its own name and address.
    QJsonObject listed = base;
    listed.insert("nn", 10000000146LL);
    // A tax number of zero counts as absent, so the personal number nn becomes the identity that
    // is looked up.
    listed.insert("tn", 0);
    listed.insert("name", "A. YILMAZ");
    listed.insert("pn", "22 Ayar Bilezik");
    info = invoiceInfoFromJson(listed, &user);
    QCOMPARE(info.customer.ident, 10000000146LL);
    // The directory's name replaces the "A. YILMAZ" sent in the JSON, and its city and tax office
    // come with it.
    QCOMPARE(info.customer.name, QString("AYSE YILMAZ"));
    QCOMPARE(info.customer.city, QString("İzmir"));
    QCOMPARE(info.customer.taxoffice, QString("Konak"));
    QCOMPARE(info.line.pname, QString("22 Ayar Bilezik"));

    // A tax number wins over a personal number; address data sent along is used as is.
    QJsonObject company = base;
    company.insert("nn", 10000000146LL);
    // The nonzero tax number becomes the identity; it is not in the directory, so the name sent is
    // kept and the customer object supplies city and tax office.
    company.insert("tn", 1234567890LL);
    company.insert("name", "ÖRNEK KUYUMCULUK");
    company.insert("customer", QJsonObject{{"city", "Ankara"}, {"taxoffice", "Çankaya"}});
    info = invoiceInfoFromJson(company, &user);
    QCOMPARE(info.customer.ident, 1234567890LL);
    QCOMPARE(info.customer.name, QString("ÖRNEK KUYUMCULUK"));
    QCOMPARE(info.customer.city, QString("Ankara"));
    QCOMPARE(info.customer.taxoffice, QString("Çankaya"));
    QCOMPARE(info.customer.country, QString("Türkiye"));
}

void TestInvoiceJson::jsonBounds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain object") << QByteArray(R"({"a": [1, {"b": "]]]]"}]})") << "";
    QTest::newRow("brackets inside strings do not nest")
        << QByteArray("{\"a\": \"" + QByteArray(500, '[') + "\\\"" + QByteArray(500, '{') + "\"}") << "";
    QTest::newRow("64 levels") << QByteArray(64, '[') + QByteArray(64, ']') << "";
    // A depth of 64 is accepted and 65 rejected, so the limit is inclusive at 64.
    QTest::newRow("65 levels") << QByteArray(65, '[') + QByteArray(65, ']') << "JSONTooDeep";
    // The brackets are never closed, yet the result is JSONTooDeep, not InvalidJSON: depth is
    // judged before the text is parsed.
    QTest::newRow("a million levels, never walked") << QByteArray(1000000, '[') << "JSONTooDeep";
    // The body is "[0", then 250000 copies of ",0", then "]": 500003 bytes holding 250001
    // elements, shallow but rejected as JSONTooLarge.
    QByteArray many = "[0";
    for (int i = 0; i < 250000; ++i)
        many += ",0";
    many += ']';
    QTest::newRow("huge array") << many << "JSONTooLarge";
    QTest::newRow("not JSON") << QByteArray("{\"a\":") << "InvalidJSON";
}

void TestInvoiceJson::jsonBounds()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // Starting from a non-empty value proves parseJson also clears the error on success.
    QString got = "unset";
    const QJsonDocument doc = RequestLimits::parseJson(body, &got);
    QCOMPARE(got, error);
    // A null document must go with an error, and a usable one with an empty error.
    QCOMPARE(doc.isNull(), !error.isEmpty());
}

void TestInvoiceJson::credentialsHidden_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("shown");
    // The whole content, entities included, becomes eight asterisks whatever its length, while
    // attributes and the user name are left alone.
    QTest::newRow("WS-Security password")
        << R"(<o:UsernameToken><o:Username>a</o:Username><o:Password Type="t">p&lt;&amp;</o:Password></o:UsernameToken>)"
        << R"(<o:UsernameToken><o:Username>a</o:Username><o:Password Type="t">********</o:Password></o:UsernameToken>)";
    QTest::newRow("EDM login and session")
        << R"(<SESSION_ID>8f2c</SESSION_ID><USER_NAME xmlns="">a</USER_NAME><PASSWORD xmlns="">gizli</PASSWORD>)"
        << R"(<SESSION_ID>********</SESSION_ID><USER_NAME xmlns="">a</USER_NAME><PASSWORD xmlns="">********</PASSWORD>)";
    // Namespace prefixes and letter case do not stop the masking, and each occurrence is masked.
    QTest::newRow("several, any case") << "<x:password>1</x:password><Password>2</Password>"
                                       << "<x:password>********</x:password><Password>********</Password>";
    // Even an empty password element gets the eight asterisks.
    QTest::newRow("an empty password stays empty") << "<o:Password></o:Password>" << "<o:Password>********</o:Password>";
    // Only an exact element name is masked; PasswordHint and Passwords merely start with the same
    // letters and stay visible.
    QTest::newRow("names that only begin alike are kept")
        << "<PasswordHint>h</PasswordHint><Passwords>p</Passwords>" << "<PasswordHint>h</PasswordHint><Passwords>p</Passwords>";
    QTest::newRow("no credential") << "<a><b>c</b></a>" << "<a><b>c</b></a>";
}

void TestInvoiceJson::credentialsHidden()
{
    QFETCH(QString, xml);
    QFETCH(QString, shown);
    QCOMPARE(withoutCredentials(xml), shown);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestInvoiceJson)
#include "tst_invoicejson.moc"

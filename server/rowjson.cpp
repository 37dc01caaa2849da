#include "rowjson.h"

#include "invoicing/invoiceservice.h"

#include "records/row.h"

#include <QJsonArray>

#include <charconv>

namespace {

void appendInteger(QByteArray &out, qint64 value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

} // namespace

void appendJsonLatin1(QByteArray &out, QByteArrayView latin1)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : latin1) {
        const uchar u = uchar(c);
        if (u >= 0x80) {
            // Latin-1 to UTF-8: two bytes.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (u >= 0x20 && u != '"' && u != '\\') {
            out += c;
        } else {
            out += '\\';
            switch (u) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                out += "u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            }
        }
    }
    out += '"';
}

void appendRowJson(QByteArray &out, const Row &row, int splits, const PaymentMark *mark)
{
    const bool known = mark && mark->state != PaymentMark::None;
    const bool sending = known && mark->state == PaymentMark::Sending;
    // Keys sorted, as QJsonObject keeps them.
    out += "{\"al\":[";
    for (qsizetype i = 0; i < row.tokens.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonLatin1(out, row.tokens.at(i));
    }
    out += "],\"cl\":[";
    const qsizetype carats = splits < 0 ? row.carats.size() : qMin<qsizetype>(splits, row.carats.size());
    for (qsizetype i = 0; i < carats; ++i) {
        if (i > 0)
            out += ',';
        row.carats.at(i).appendJson(out);
    }
    out += ']';
    if (known && !sending) {
        out += ",\"draft_id\":";
        appendJsonLatin1(out, mark->ettn);
    }
    out += ",\"dt\":";
    appendJsonLatin1(out, row.date);
    out += ",\"id\":";
    appendInteger(out, row.ident());
    if (known && !sending) {
        out += ",\"invoice_no\":";
        appendJsonLatin1(out, mark->invoiceNo);
        out += mark->state == PaymentMark::Invoiced ? ",\"invoiced\":true" : ",\"invoiced\":false";
    }
    out += ",\"nl\":[";
    if (row.names.size() == row.scores.size()) {
        for (qsizetype i = 0; i < row.names.size(); ++i) {
            if (i > 0)
                out += ',';
            out += '[';
            appendInteger(out, row.scores.at(i));
            out += ',';
            appendJsonLatin1(out, row.names.at(i));
            out += ']';
        }
    }
    out += "],\"nn\":";
    appendInteger(out, row.nationalNo);
    out += ",\"pc\":\"";
    appendTurkish(out, row.price);
    out += '"';
    // A send whose outcome is not known yet: not to be offered for sending again.
    if (sending)
        out += ",\"sending\":true";
    out += ",\"sl\":[";
    // Empty raw text is one empty field, as QByteArray::split gives it.
    qsizetype from = 0;
    for (;;) {
        const qsizetype bar = row.raw.indexOf('|', from);
        appendJsonLatin1(out, QByteArrayView(row.raw).sliced(from, (bar < 0 ? row.raw.size() : bar) - from));
        if (bar < 0)
            break;
        out += ',';
        from = bar + 1;
    }
    out += "],\"st\":";
    appendInteger(out, row.kind());
    out += ",\"tn\":";
    appendInteger(out, row.taxNo);
    out += '}';
}

QByteArray rowListJson(const QList<Row> &rows, int splits, const QList<PaymentMark> *marks)
{
    // Room for the longest text each row can give, so that the answer is never copied while
    // it grows; pages of a large block that are never written take no memory.
    qint64 room = 2;
    for (const Row &row : rows) {
        qint64 texts = row.raw.size() + row.date.size();
        for (const QByteArray &token : row.tokens)
            texts += token.size() + 8;
        for (const QByteArray &name : row.names)
            texts += name.size() + 32;
        room += 256 + 6 * texts + 400 * row.carats.size();
    }
    QByteArray out;
    out.reserve(qsizetype(room));
    out += '[';
    bool first = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        if (row.invalid || row.excluded)
            continue;
        if (!first)
            out += ',';
        first = false;
        appendRowJson(out, row, splits, marks && i < marks->size() ? &marks->at(i) : nullptr);
    }
    out += ']';
    return out;
}

QJsonArray nameListArray(const QList<QByteArray> &names, const QList<int> &scores)
{
    QJsonArray list;
    if (names.isEmpty() || names.size() != scores.size())
        return list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list.append(QJsonArray{scores.at(i), QString::fromLatin1(names.at(i))});
    return list;
}

QJsonObject rowObject(const Row &row)
{
    QJsonArray al;
    for (const QByteArray &token : row.tokens)
        al.append(QString::fromLatin1(token));
    QJsonArray sl;
    for (const QByteArray &part : row.raw.split('|'))
        sl.append(QString::fromLatin1(part));
    return QJsonObject{
        {"dt", QString::fromLatin1(row.date)},
        {"pc", formatTurkish(row.price)},
        {"id", row.ident()},
        {"nn", row.nationalNo},
        {"tn", row.taxNo},
        {"st", row.kind()},
        {"nl", nameListArray(row.names, row.scores)},
        {"al", al},
        {"sl", sl},
        {"cl", row.carats.toJA()},
    };
}

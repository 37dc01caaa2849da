#include "wordlists.h"

QString wordListKey(int category)
{
    static const char *const keys[FilterCategoryCount] = {
        "filterword", "selectnext", "selectprev", "ignorenext", "compfields", "suspfields", "erasefield",
    };
    if (category < 0 || category >= FilterCategoryCount)
        return QString();
    return QString::fromLatin1(keys[category]);
}

QList<QByteArray> splitWordList(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    return stored.toLatin1().split(':');
}

FieldWordLists emptyWordLists()
{
    static const struct { const char16_t *title; const char16_t *description; } texts[] = {
        {u"Kelimeleri Filtrele", u"Filtrelenecek kelime grupları:"},
        {u"Sonrakini Seç", u"Bir sonraki alanın Gönderici olduğunu gösteren kelime grupları:"},
        {u"Öncekini Seç", u"Bir önceki alanın Gönderici olduğunu gösteren kelime grupları:"},
        {u"Sonrasını Sil", u"Sonrası tamamen gözardı edilecek kelime grupları:"},
        {u"İşletme Kelimeleri", u"İşletme adlarında yaygın olarak kullanılan kelimeler:"},
        {u"Şüpheli Kelimeler", u"Gönderici adına ait olması beklenmeyen kelimeler:"},
        {u"Kelimeleri Temizle", u"Gönderici adının bitişiğinde bulunması muhtemel kelime grupları:"},
    };
    FieldWordLists lists;
    for (int i = 0; i < FilterCategoryCount; ++i) {
        lists[i].category = FilterCategory(i);
        lists[i].title = QString::fromUtf16(texts[i].title);
        lists[i].description = QString::fromUtf16(texts[i].description);
    }
    return lists;
}

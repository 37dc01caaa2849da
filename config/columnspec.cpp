#include "columnspec.h"

QList<ColumnSpec> tableColumns()
{
    // Alignments: centre is AlignHCenter (0x4) plus AlignVCenter (0x80); 0x1 left, 0x2 right.
    return {
        {QStringLiteral("Tarih"), 105, 0x84, 6, true},
        {QStringLiteral("Gönderen"), 250, 0x1, 1, false},
        {QStringLiteral("Kimlik No"), 110, 0x84, 6, true},
        {QStringLiteral("Tutar"), 125, 0x2, 5, false},
        {QStringLiteral("Ürün"), 115, 0x84, 2, false},
        {QStringLiteral("Miktar"), 90, 0x2, 5, false},
        {QStringLiteral("Has Kur"), 90, 0x2, 5, false},
        {QStringLiteral("Ürün Kuru"), 100, 0x2, 5, false},
        {QStringLiteral("Ürün Fiyatı"), 125, 0x2, 5, false},
        {QStringLiteral("Grm İşçilik"), 80, 0x2, 5, false},
        {QStringLiteral("Brm İşçilik"), 80, 0x2, 5, false},
        {QStringLiteral("İşçilik Ücreti"), 100, 0x2, 5, false},
        {QStringLiteral("Vergi"), 95, 0x2, 5, false},
    };
}

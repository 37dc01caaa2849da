#pragma once

// Names of the row table's columns. Stand-in until records/row.h declares the same enum.
enum Column : int {
    ColDate = 0, ColName, ColIdent, ColPrice, ColProduct, ColAmount, ColPureRate, ColRate,
    ColProductPrice, ColLaborGram, ColLaborUnit, ColLaborPrice, ColLaborTax, ColumnCount
};

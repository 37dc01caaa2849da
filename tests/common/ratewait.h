#pragma once

// A rate fetch waited out, for tests: the report as the caller's thread receives it.

#include "rates/goldrates.h"

#include <QObject>
#include <QTest>

#include <optional>

inline RateFetch fetchAndWait(GoldRates &rates, const QList<QByteArray> &days, int timeoutMs = 30000)
{
    std::optional<RateFetch> report;
    QObject context;
    rates.fetch(days, &context, [&report](const RateFetch &fetched) { report = fetched; });
    QTest::qWaitFor([&report] { return report.has_value(); }, timeoutMs);
    return report.value_or(RateFetch());
}

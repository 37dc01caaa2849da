#pragma once

#include <QWidget>

// Updates and signals of a widget off for a multi-cell change; each is restored only when it
// was on before, so that such changes nest.
class Quiet
{
public:
    explicit Quiet(QWidget *widget)
        : widget(widget), updates(widget->updatesEnabled()), blocked(widget->blockSignals(true))
    {
        if (updates)
            widget->setUpdatesEnabled(false);
    }
    ~Quiet()
    {
        widget->blockSignals(blocked);
        if (updates)
            widget->setUpdatesEnabled(true);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    QWidget *widget;
    bool updates;
    bool blocked;
};

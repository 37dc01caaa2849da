#include "sheetgrid.h"

#include <algorithm>

namespace corvina::tableparser {

void SheetGrid::add(CellKey key, std::string text)
{
    const auto col = static_cast<std::uint32_t>(key);
    m_minCol = std::min(m_minCol, col);
    m_maxCol = std::max(m_maxCol, col);
    if (!m_cells.empty() && key <= m_cells.back().key)
        m_ordered = false;
    const bool visible = !trimUnicode(text).empty();
    m_cells.push_back({key, visible, std::move(text)});
}

void SheetGrid::appendTo(Rows &rows)
{
    if (m_cells.empty())
        return;

    if (!m_ordered) {
        // Stable, so of cells at one key the last added comes last and wins.
        std::stable_sort(m_cells.begin(), m_cells.end(),
                         [](const Cell &a, const Cell &b) { return a.key < b.key; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            if (i + 1 < m_cells.size() && m_cells[i + 1].key == m_cells[i].key)
                continue;
            if (kept != i)
                m_cells[kept] = std::move(m_cells[i]);
            ++kept;
        }
        m_cells.resize(kept);
        m_ordered = true;
    }

    const auto rowOf = [](CellKey key) { return static_cast<std::uint32_t>(key >> 32); };
    std::size_t visibleRows = 0;
    for (std::size_t i = 0; i < m_cells.size();) {
        const std::uint32_t r = rowOf(m_cells[i].key);
        bool visible = false;
        for (; i < m_cells.size() && rowOf(m_cells[i].key) == r; ++i)
            visible = visible || m_cells[i].visible;
        visibleRows += visible ? 1 : 0;
    }

    const std::size_t width = std::size_t{m_maxCol} - m_minCol + 1;
    std::size_t existing = 0;
    for (const Row &row : rows)
        existing += row.size();
    if (visibleRows > (kMaxGridCells - std::min(existing, kMaxGridCells)) / width)
        return;

    rows.reserve(rows.size() + visibleRows);
    for (std::size_t i = 0; i < m_cells.size();) {
        const std::uint32_t r = rowOf(m_cells[i].key);
        std::size_t last = i;
        bool visible = false;
        for (; last < m_cells.size() && rowOf(m_cells[last].key) == r; ++last)
            visible = visible || m_cells[last].visible;
        if (visible) {
            Row row(width);
            for (; i < last; ++i)
                row[static_cast<std::uint32_t>(m_cells[i].key) - m_minCol] = std::move(m_cells[i].text);
            rows.push_back(std::move(row));
        }
        i = last;
    }
}

} // namespace corvina::tableparser

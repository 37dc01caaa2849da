// Feeds arbitrary bytes to the walk over a legacy workbook's own records
// (compound file, BOUNDSHEET, SST, LABEL, BOOLERR, FORMULA) that the XLS helper
// does beside FreeXL. fuzz_tableparser cannot see it: it runs in the helper
// process.
#include "tableparser/tablereaders.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const corvina::tableparser::XlsRecordFacts facts =
        corvina::tableparser::readXlsRecordFacts(std::string_view(reinterpret_cast<const char *>(data), size));
    std::size_t cells = 0;
    for (const auto &sheet : facts.sheets)
        cells += sheet.cells.size();
    return cells == SIZE_MAX ? 1 : 0;
}

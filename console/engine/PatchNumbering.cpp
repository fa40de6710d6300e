/*
 * Maps a name and a number to one flat row, separately for patch sources and for racks. Both
 * lookups check the number against the size of its block before adding the block's first row, so a
 * bad number gives -1 and not a row of the next block.
 */
#include "PatchNumbering.h"

namespace
{
bool below (int number, int count) noexcept
{
    // One comparison rejects both ends: as unsigned, -1 becomes 4294967295, which is above any
    // count here.
    return (unsigned)number < (unsigned)count;
}
} // namespace

int patchSourceIndex (const juce::String& name, int number)
{
    using namespace patchRows;

    struct Row
    {
        const char* name;
        int count;
        int first;
    };

    // Each count must equal the length of its block in patchRows, or rows would overlap. For
    // example, "busR" with 3 gives 155 + 3 = 158.
    static constexpr Row numbered[]{
        {"fxR", 8, fxRight},          {"groupR", 8, groupRight}, {"busR", 20, busRight},
        {"matrixR", 12, matrixRight}, {"record", 48, record},    {"fx", 8, fx},
        {"direct", 48, direct},       {"group", 8, group},       {"bus", 20, bus},
        {"matrix", 12, matrix},
    };

    for (const auto& row : numbered)
        if (name == row.name && below (number, row.count))
            return row.first + number;

    // The three single sources ignore the number.
    if (name == "masterL")
        return masterL;

    if (name == "masterR")
        return masterR;

    if (name == "mono")
        return mono;

    return -1;
}

int rackIndexForStrip (const juce::String& kind, int index)
{
    if (kind == "fx" && below (index, 8))
        return rackRows::fx + index;

    if (kind == "group" && below (index, 8))
        return rackRows::group + index;

    if (kind == "bus" && below (index, 20))
        return rackRows::bus + index;

    if (kind == "matrix" && below (index, 12))
        return rackRows::matrix + index;

    if (kind == "mono" && index == 0)
        return rackRows::mono;

    // Both names mean the same rack, and only index 0 exists.
    if (kind == "monitor" || kind == "headphone")
        return index == 0 ? rackRows::phones : -1;

    return -1;
}

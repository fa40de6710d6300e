/*
 * Sorts a strip's send targets into category tabs and ties every row to the caller's getter and
 * setter. The constructor makes one pass over the targets per category and keeps only the panels
 * that received rows. If none did, a single OUTPUT tab shows the notice instead. The tabs are
 * given plain pointers, while the panels vector owns the panels.
 */
#include "ui/mixing/SendLayers.h"

#include "ui/widgets/ConsolePalette.h"
#include "ui/mixing/SendRow.h"

namespace nativeUI
{

namespace
{
const char* const categoryNames[] = {"GROUP", "BUS 1-10", "BUS 11-20", "FX", "MATRIX", "MASTER"};

// Target numbers count from zero, so number 9 (BUS 10) still belongs to category 1 and number 10
// opens category 2. Keys not tested here, such as "mono" and "lr", end up under MASTER.
int categoryOf (const SendTarget& t) noexcept
{
    if (t.key == "group")
        return 0;
    if (t.key == "bus")
        return t.number < 10 ? 1 : 2;
    if (t.key == "fx")
        return 3;
    if (t.key == "matrix")
        return 4;
    return 5;
}
} // namespace

SendLayers::SendLayers (std::vector<SendTarget> sendTargets, std::function<SendState (int)> getter,
                        std::function<void (int, SendState)> setter)
    : targets (std::move (sendTargets)), get (std::move (getter)), set (std::move (setter))
{
    // Starting at 1 leaves out category 0, so group targets get no row.
    for (int category = 1; category <= 5; ++category)
    {
        auto panel = std::make_unique<RoutePanel>();

        for (int i = 0; i < (int)targets.size(); ++i)
        {
            if (categoryOf (targets[(size_t)i]) != category)
                continue;

            // The index i is the position in the whole target list, not in the tab. For an input
            // strip, BUS 11 is the first row of its tab but is send 18, after 8 groups and 10
            // buses.
            auto rowSet = [this, i] (SendState s)
            {
                if (set)
                    set (i, s);
            };
            // This wrapper is itself never empty, so the row's refresh timer runs even without a
            // getter; the row then shows a default send.
            auto rowGet = [this, i] { return get ? get (i) : SendState{}; };
            panel->addRow (std::make_unique<SendRow> (targets[(size_t)i], rowGet(), rowSet, rowGet));
        }

        if (panel->getRows().empty())
            continue;

        tabs.addTab (categoryNames[category], palette::panelColour, panel.get(), false);
        panels.push_back (std::move (panel));
    }

    if (panels.empty())
    {
        auto panel = std::make_unique<RoutePanel>();
        auto label = std::make_unique<juce::Label> ("", noSendsText);
        panel->addRow (std::move (label));
        tabs.addTab ("OUTPUT", palette::panelColour, panel.get(), false);
        panels.push_back (std::move (panel));
    }

    addAndMakeVisible (tabs);
    setSize (860, 600);
}

SendLayers::~SendLayers()
{
    // The tabs only show the panels; they go before the panels do.
    tabs.clearTabs();
}

bool SendLayers::showTab (const juce::String& name)
{
    const auto names = tabs.getTabNames();
    const int index = names.indexOf (name);

    if (index < 0)
        return false;

    tabs.setCurrentTabIndex (index);
    return true;
}

void SendLayers::resized()
{
    tabs.setBounds (getLocalBounds().reduced (6));
}

} // namespace nativeUI

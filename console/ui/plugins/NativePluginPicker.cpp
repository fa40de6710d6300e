/*
 * Groups a list of plug-ins by manufacturer and narrows the selected group by a search text. A
 * selection in the company list reaches CompanyModel, which sets selectedCompany and calls
 * rebuildPluginList; typing in the search field calls the same method. That method fills visible
 * with indexes into plugins, and the right-hand list, whose model is the picker itself, draws its
 * rows and resolves clicks through those indexes. The order of plugins must therefore stay fixed,
 * and visible must be rebuilt after a change of company or search text.
 */
#include "ui/plugins/NativePluginPicker.h"

#include "ui/text/NativeKeyboard.h"

namespace nativeUI
{

namespace
{
const juce::Colour listBackground (0xff102129);
const juce::Colour selectedRow (0xff167c8c);
const juce::Colour labelColour (0xff20c7dc);

void styleList (juce::ListBox& list, int rowHeight)
{
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, listBackground);
}

void paintRow (juce::Graphics& g, const juce::String& text, int width, int height, bool selected, float fontHeight, int maxLines)
{
    if (selected)
        g.fillAll (selectedRow);

    g.setColour (juce::Colours::white);
    g.setFont (fontHeight);
    g.drawFittedText (text, 8, 0, width - 16, height, juce::Justification::centredLeft, maxLines);
}
} // namespace

NativePluginPicker::NativePluginPicker (juce::var pluginArray, std::function<void (int)> pick)
    : plugins (std::move (pluginArray)), onPick (std::move (pick))
{
    // The duplicate check is case-sensitive, so names that differ only in letter case become
    // separate companies; the sort below ignores case and puts them side by side.
    if (auto* array = plugins.getArray())
        for (int i = 0; i < array->size(); ++i)
            companies.addIfNotAlreadyThere (companyOf (i));

    companies.sort (true);

    for (auto* label : {&companyLabel, &pluginsLabel})
    {
        label->setColour (juce::Label::textColourId, labelColour);
        addAndMakeVisible (label);
    }

    styleList (companyList, 40);
    styleList (pluginList, 36);
    addAndMakeVisible (companyList);
    addAndMakeVisible (pluginList);

    search.setTextToShowWhenEmpty ("Search plugin in this company...", juce::Colour (0xff808080));
    search.setColour (juce::TextEditor::backgroundColourId, listBackground);
    search.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    search.onTextChange = [this] { rebuildPluginList(); };
    addAndMakeVisible (search);

    // The search field keeps the focus while the keyboard is toggled.
    keyboardButton.setWantsKeyboardFocus (false);
    keyboardButton.setMouseClickGrabsKeyboardFocus (false);
    keyboardButton.onClick = [this]
    {
        // The flag changes first because resized() reads it to decide how much height the lists
        // may use.
        keyboardShown = !keyboardShown;
        keyboard->setVisible (keyboardShown);
        resized();
    };
    addAndMakeVisible (keyboardButton);

    // Types into the search field; the field keeps its caret.
    keyboard = std::make_unique<NativeKeyboard> (&search);
    addChildComponent (*keyboard);

    // Selecting the row runs CompanyModel::selectedRowsChanged, which sets selectedCompany.
    // Without companies it stays -1, and the rebuild below leaves the plug-in list empty.
    if (!companies.isEmpty())
        companyList.selectRow (0, false, true);

    rebuildPluginList();
    // Setting the size calls resized(), which dereferences keyboard, so this must come after the
    // keyboard is made.
    setSize (760, 520);
}

NativePluginPicker::~NativePluginPicker()
{
    // Both models read members of the picker, so the lists let go of them before those members are
    // destroyed.
    companyList.setModel (nullptr);
    pluginList.setModel (nullptr);
}

juce::String NativePluginPicker::companyOf (int index) const
{
    // The constructor and rebuildPluginList both group through this method, so plug-ins without a
    // manufacturer are found again under the same "Other" entry.
    const auto manufacturer = plugins[index]["manufacturer"].toString();
    return manufacturer.isEmpty() ? juce::String ("Other") : manufacturer;
}

void NativePluginPicker::rebuildPluginList()
{
    visible.clear();

    if (juce::isPositiveAndBelow (selectedCompany, companies.size()))
    {
        const auto& company = companies[selectedCompany];
        const auto text = search.getText().trim();
        const int count = plugins.getArray() != nullptr ? plugins.getArray()->size() : 0;

        // An empty search text matches each name. If plug-ins 0 and 2 belong to the company and 1
        // does not, visible becomes {0, 2} and row 1 stands for plug-in 2.
        for (int i = 0; i < count; ++i)
            if (companyOf (i) == company && plugins[i]["name"].toString().containsIgnoreCase (text))
                visible.push_back (i);
    }

    // updateContent makes the list read the new row count; the repaint is needed as well because
    // two results of equal length can hold different names.
    pluginList.updateContent();
    pluginList.repaint();
}

int NativePluginPicker::getNumRows()
{
    return (int)visible.size();
}

void NativePluginPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows beyond the end of the list, so the row is checked before it indexes
    // visible.
    if (!juce::isPositiveAndBelow (row, (int)visible.size()))
        return;

    paintRow (g, plugins[visible[(size_t)row]]["name"].toString(), width, height, selected, 15.0f, 1);
}

void NativePluginPicker::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (!juce::isPositiveAndBelow (row, (int)visible.size()))
        return;

    // The callback and the index are copied to locals, so the posted call uses nothing of the
    // picker.
    auto pick = onPick;
    const int p = visible[(size_t)row];

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();

    // The load starts after the box was asked to close; the picker may be gone.
    juce::MessageManager::callAsync (
        [pick, p]
        {
            // visible holds 0-based indexes while the callback takes 1-based ones: plug-in 2 is
            // reported as 3.
            if (pick)
                pick (p + 1);
        });
}

void NativePluginPicker::resized()
{
    const int w = getWidth(), h = getHeight();
    // b is the bottom edge left for the lists, which both end 10 pixels above it. At 760 by 520
    // with the keyboard shown b is 200, so the company list spans 40 to 190, the plug-in list 84
    // to 190, and the keyboard starts at 200.
    const int b = keyboardShown ? h - keyboardHeight : h;
    const int right = w / 3 + 20;
    const int rightWidth = w - right - 10;

    companyLabel.setBounds (10, 8, w / 3, 24);
    companyList.setBounds (10, 40, w / 3, b - 50);
    pluginsLabel.setBounds (right, 8, rightWidth - 100, 24);
    keyboardButton.setBounds (w - 110, 6, 100, 28);
    search.setBounds (right, 40, rightWidth, 34);
    pluginList.setBounds (right, 84, rightWidth, b - 94);
    keyboard->setBounds (0, h - keyboardHeight, w, keyboardHeight);
}

int NativePluginPicker::CompanyModel::getNumRows()
{
    return picker.companies.size();
}

void NativePluginPicker::CompanyModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (!juce::isPositiveAndBelow (row, picker.companies.size()))
        return;

    paintRow (g, picker.companies[row], width, height, selected, 14.0f, 2);
}

void NativePluginPicker::CompanyModel::selectedRowsChanged (int lastRowSelected)
{
    if (!juce::isPositiveAndBelow (lastRowSelected, picker.companies.size()))
        return;

    picker.selectedCompany = lastRowSelected;
    // The search is cleared before the rebuild reads it, so a newly selected company starts with
    // its full list.
    picker.search.clear();
    picker.rebuildPluginList();
    picker.pluginList.scrollToEnsureRowIsOnscreen (0);
}

} // namespace nativeUI

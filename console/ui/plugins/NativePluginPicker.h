#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace nativeUI
{

// The touch-friendly plug-in chooser: companies on the left, the selected
// company's plug-ins on the right, a search field over that company's names.
// A click on a plug-in closes the call-out box around the picker and then,
// from a posted call, hands onPick the plug-in's 1-based index into the list
// it was given. Message thread.
class NativePluginPicker final : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int keyboardHeight = 320;

    // plugins: an array of objects with "name", "manufacturer" and "id".
    NativePluginPicker (juce::var plugins, std::function<void (int)> onPick);
    ~NativePluginPicker() override;

    void rebuildPluginList();

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void resized() override;

    // Reached by tests.
    const juce::StringArray& getCompanies() const noexcept { return companies; }
    const std::vector<int>& getVisible() const noexcept { return visible; }
    juce::ListBox& getCompanyList() noexcept { return companyList; }
    juce::ListBox& getPluginList() noexcept { return pluginList; }
    juce::TextEditor& getSearch() noexcept { return search; }
    juce::TextButton& getKeyboardButton() noexcept { return keyboardButton; }
    juce::Component& getKeyboard() noexcept { return *keyboard; }

private:
    struct CompanyModel final : public juce::ListBoxModel
    {
        explicit CompanyModel (NativePluginPicker& p) : picker (p) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        NativePluginPicker& picker;
    };

    juce::String companyOf (int index) const;

    CompanyModel companyModel{*this};
    juce::StringArray companies;
    int selectedCompany = -1;
    juce::ListBox companyList{"companies", &companyModel};
    juce::Label companyLabel{{}, "COMPANY"}, pluginsLabel{{}, "PLUGINS"};
    juce::TextEditor search;
    juce::TextButton keyboardButton{"KEYBOARD"};
    // The on-screen keyboard for the search field.
    std::unique_ptr<juce::Component> keyboard;
    bool keyboardShown = false;
    // Before the list that reads them.
    juce::var plugins;
    std::vector<int> visible;
    juce::ListBox pluginList{"plugins", this};
    std::function<void (int)> onPick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativePluginPicker)
};

} // namespace nativeUI

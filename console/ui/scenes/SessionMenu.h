#pragma once

namespace nativeUI
{
class Console;

// The title button's menu: the scene bank page and the session files.
// Message thread only.
class SessionMenu final
{
public:
    enum ItemId
    {
        saveSessionItem = 1,
        loadSessionItem = 2,
        sceneBankItem = 3
    };

    // Nothing while a plug-in job runs; an open file chooser is closed first.
    // The menu opens at the SHOW button; its choice runs on the console while
    // it exists.
    static void show (Console& console);
};

} // namespace nativeUI

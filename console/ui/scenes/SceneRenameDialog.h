#pragma once

namespace nativeUI
{
class Console;

// "Rename scene": a modal box with the scene's name in a field, SAVE and
// CANCEL. The on-screen keyboard stays usable while it is open and types
// into the field. Once the scene is deleted or changed elsewhere (the phone,
// a second console) the box closes by itself, and says so when a new name
// had been typed, which is not kept. Message thread only.
class SceneRenameDialog final
{
public:
    // Nothing while busy or for an index outside the bank. SAVE renames the
    // scene when the console, its calm and the very entry are still there.
    static void open (Console& console, int index);
};

} // namespace nativeUI

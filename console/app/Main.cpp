/*
 * Generates the program's entry point, which runs NativeApp as the application.
 */
#include "app/NativeApp.h"

START_JUCE_APPLICATION (NativeApp)

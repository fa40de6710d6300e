/*
 * Creates the one shared hook table on first use.
 */
#include "SessionHooks.h"

SessionHooks& SessionHooks::get()
{
    static SessionHooks hooks;
    return hooks;
}

/*
 * Hands the launcher the default list of font candidates, unchanged.
 */
#include "launcher/launcher_menu_impl.h"

launcher_font_candidates launcher_font_list() { return default_launcher_font_candidates(); }

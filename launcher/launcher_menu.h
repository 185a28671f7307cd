#pragma once
// The launcher's menu window. Only the message screen is here so far, in the form used when no
// launcher window is open: a system message box.
#include <string>

class launcher_menu {
public:
    explicit launcher_menu(bool compact = false);
    launcher_menu(const launcher_menu&) = delete;
    launcher_menu& operator=(const launcher_menu&) = delete;
    virtual ~launcher_menu();

    // Modal; returns once the player dismisses it.
    virtual void show_message(const std::string& title, const std::string& text, const std::string& button);

protected:
    bool compact;
};

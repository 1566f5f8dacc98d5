#pragma once

class QAbstractButton;

namespace orv::ui {

// Makes a custom-painted button (a picture, a tile) a keyboard control as a push button is: Tab
// reaches it and a ring shows its focus, Enter and Return press it as Space does, and Shift+F10
// asks for its context menu as the menu key does. The button is named by its text, or by its
// tooltip when it shows none.
void makeKeyPressable(QAbstractButton *button, int cornerRadius);

} // namespace orv::ui

// The program's icon (icon group 160 of the main window), drawn at the usual sizes.
#pragma once
#include <QIcon>

constexpr int SHELL_ICON_GROUP = 160;
QIcon shellIcon();

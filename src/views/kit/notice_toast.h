#pragma once

#include "models/notice.h"

class QWidget;

namespace orv {

class Toast;

// Shows a service's notice as a bottom message of `context` (nothing without one).
Toast *showNotice(QWidget *context, const Notice &notice);

} // namespace orv

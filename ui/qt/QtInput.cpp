#include "ui/qt/QtApplication.h"

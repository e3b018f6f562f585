// Reaching a window's component by its objectName, as a script or an accessibility tool would.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace kestrel::testing {

// The named component of the given type; a missing one ends the test run with its name.
template <class T>
T* Child(const QObject& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no component named %s", name);
    return child;
}

}  // namespace kestrel::testing

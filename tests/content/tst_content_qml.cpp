/*
 * Runs the Qt Quick tests under the name "content" with QuickTestSetup.
 */
#include "QuickTestSetup.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(QuilletPlugin)

QUICK_TEST_MAIN_WITH_SETUP(content, quillet::test::QuickTestSetup)

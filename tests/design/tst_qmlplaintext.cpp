/*
 * Searches the application's QML sources for text bindings that a stock control might render as
 * markup, working on the text alone, without a QML engine. scan() cuts a source into small pieces,
 * follows the nesting of braces on a stack and returns its findings, with isLiteral() judging the
 * single values. One test pins the scanner down on short snippets, and another runs it over the
 * source tree. The last test uses a simpler pattern of its own to find stock menus and dialogs
 * outside the design directory.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

/// Reads every QML file of the application and fails where a stock control
/// that renders markup (menu items, buttons, tool tips, dialog titles, combo
/// box entries) is handed text that is not a literal: such text may come from
/// outside, and a stock control would render "<b>" bold or fetch "<img>".
/// Outside text goes through the plain-text items in design/ instead.
class TestQmlPlainText : public QObject
{
    Q_OBJECT

public:
    // One place to report, with the line counted from 1 as editors do.
    struct Finding
    {
        QString file;
        int line;
        QString what;
    };

    /// A string literal, qsTr() of one, or a choice between such texts.
    static bool isLiteral(QString value)
    {
        value = value.trimmed();
        if (value.endsWith(u';'))
            value.chop(1);
        // The pattern must cover the whole value, so `"a" + name` does not pass. A backslash is
        // read together with the character after it, so an escaped quote does not end the string.
        static const QRegularExpression single(QStringLiteral(
            "^(qsTr\\(\\s*\"(?:[^\"\\\\]|\\\\.)*\"\\s*\\)|\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*')$"));
        if (single.match(value).hasMatch())
            return true;
        // condition ? literal : literal (the condition may be anything).
        static const QRegularExpression choice(QStringLiteral(
            "^[^\"'?]+\\?\\s*(qsTr\\(\\s*\"(?:[^\"\\\\]|\\\\.)*\"\\s*\\)|\"(?:[^\"\\\\]|\\\\.)*\")\\s*:\\s*(.+)$"));
        // The first answer is checked by the pattern and the rest goes through this function
        // again, so chains work: `a ? "x" : b ? "y" : name` is refused because of its last part.
        // The condition may hold no quote and no question mark, or the pattern could split the
        // value in the wrong place.
        const QRegularExpressionMatch m = choice.match(value);
        return m.hasMatch() && isLiteral(m.captured(2));
    }

    // Works through the source in one pass. The file name is just copied into the findings, so
    // tests can pass a snippet under an invented name.
    static QList<Finding> scan(const QString &file, const QString &source)
    {
        // Type names are compared whole, so QuilletMenuItem does not count as MenuItem.
        static const QStringList stock {u"MenuItem"_qs, u"Button"_qs, u"ToolButton"_qs, u"RoundButton"_qs,
            u"DelayButton"_qs, u"TabButton"_qs, u"CheckBox"_qs, u"RadioButton"_qs, u"Switch"_qs, u"ItemDelegate"_qs,
            u"CheckDelegate"_qs, u"RadioDelegate"_qs, u"SwitchDelegate"_qs, u"MenuBarItem"_qs, u"Menu"_qs,
            u"ToolTip"_qs, u"Dialog"_qs, u"ComboBox"_qs, u"Action"_qs};
        // "Type {", "component Name: Type {" and "property: Type {".
        static const QRegularExpression opening(
            QStringLiteral("^\\s*(?:component\\s+\\w+\\s*:\\s*|[a-z][\\w.]*\\s*:\\s*)?([A-Z][\\w.]*)\\s*\\{"));
        // Anchored at the start of the piece, so `fullText:` does not match as `text:`.
        static const QRegularExpression property(
            QStringLiteral("^\\s*(text|title|displayText|ToolTip\\.text)\\s*:\\s*(.*)$"));
        static const QRegularExpression modelProperty(QStringLiteral("^\\s*model\\s*:\\s*(.*)$"));
        static const QRegularExpression delegateProperty(QStringLiteral("^\\s*delegate\\s*:"));
        // The item that draws a control's text, or a dialog's title.
        static const QRegularExpression contentItemProperty(QStringLiteral("^\\s*(contentItem|header)\\s*:"));

        // One entry for each open brace, including those of functions and bindings, so that a
        // closing brace removes the right one.
        struct Block
        {
            QString type; // empty for braces that open no object
            int line = 0;
            bool dynamicModel = false;
            bool ownDelegate = false;
            bool ownContentItem = false;
            QList<Finding> texts; // decided when the block ends
        };
        QList<Finding> findings;
        QList<Block> stack;
        // One statement per piece: "MenuItem { text: name; onTriggered: … }" is
        // read as an opening, two properties and a closing.
        QList<std::pair<int, QString>> pieces;
        // Cuts after an opening brace, before a closing one, and at semicolons, which are dropped.
        // `MenuItem { text: name; onTriggered: go() }` becomes `MenuItem {`, `text: name`,
        // `onTriggered: go()` and `}`.
        static const QRegularExpression split(QStringLiteral("(?<=\\{)|(?=\\})|;"));
        const QStringList lines = source.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            // Drops a line comment, so that code commented out is not reported. Where a double
            // quote comes before the slashes the line is kept whole, since they may be part of a
            // string such as a URL.
            if (const qsizetype comment = line.indexOf(u"//"_qs);
                comment >= 0 && !line.left(comment).contains(QLatin1Char('"')))
                line.truncate(comment);
            for (const QString &piece : line.split(split, Qt::SkipEmptyParts))
                pieces.append({i, piece});
        }
        for (const auto &[i, code] : std::as_const(pieces)) {
            Block *owner = nullptr;
            // The nearest open object, looking past braces that belong to no object.
            for (qsizetype b = stack.size() - 1; b >= 0; --b) {
                if (!stack[b].type.isEmpty()) {
                    owner = &stack[b];
                    break;
                }
            }
            // Only the object's own properties count, not those of objects nested in it.
            const bool atOwnLevel = !stack.isEmpty() && !stack.last().type.isEmpty();
            // Properties are read before the piece's own brace goes on the stack. In `contentItem:
            // PlainLine {` the property therefore belongs to the outer control, not to the item it
            // opens.
            if (const auto p = property.match(code); p.hasMatch() && owner && atOwnLevel) {
                const QString name = p.captured(1);
                const QString value = p.captured(2).trimmed();
                // The attached tool tip is drawn by a stock ToolTip whatever it is attached to, so
                // it counts on a Rectangle too. The other properties count on the stock types
                // alone.
                const bool checked = name == u"ToolTip.text" || stock.contains(owner->type);
                // An empty value has nothing to judge. A binding written as a block, `text: {`,
                // has "{" as its value and is reported, as that is no literal.
                if (checked && !value.isEmpty() && !isLiteral(value)) {
                    const Finding finding {file, i + 1, owner->type + u'.' + name + u": "_qs + value};
                    // A control that draws its own content (a plain-text item) never
                    // renders `text` or `displayText`; menu items and tool tips read
                    // them all the same, so they always count.
                    if (name == u"ToolTip.text" || owner->type == u"MenuItem" || owner->type == u"ToolTip")
                        findings.append(finding);
                    else
                        owner->texts.append(finding);
                }
            }
            if (const auto m = modelProperty.match(code); m.hasMatch() && owner && atOwnLevel) {
                // A list written in place and a plain number are fixed in the source. Whatever
                // else is bound as a model may bring in text from outside.
                const QString value = m.captured(1).trimmed();
                owner->dynamicModel
                    = !value.startsWith(u'[') && !QRegularExpression(QStringLiteral("^\\d+$")).match(value).hasMatch();
            }
            if (delegateProperty.match(code).hasMatch() && owner && atOwnLevel)
                owner->ownDelegate = true;
            if (contentItemProperty.match(code).hasMatch() && owner && atOwnLevel)
                owner->ownContentItem = true;

            const auto open = opening.match(code);
            qsizetype opens = code.count(u'{');
            const qsizetype closes = code.count(u'}');
            if (open.hasMatch()) {
                // The named object takes one of the piece's opening braces, so that brace must not
                // be pushed a second time without a type.
                stack.append({open.captured(1), i + 1});
                --opens;
            }
            // Opening braces are pushed before closing ones are taken off. For `} else {` the new
            // block goes on and comes straight off again, which leaves the depth as it should be.
            for (qsizetype n = 0; n < opens; ++n)
                stack.append(Block {});
            for (qsizetype n = 0; n < closes && !stack.isEmpty(); ++n) {
                // The held texts are judged only now, because `contentItem` or `header` may stand
                // below the `text` it makes harmless. The same goes for a ComboBox, whose delegate
                // may follow its model.
                const Block closed = stack.takeLast();
                if (!closed.ownContentItem)
                    findings.append(closed.texts);
                if (closed.type == u"ComboBox" && closed.dynamicModel && !closed.ownDelegate)
                    findings.append({file, closed.line, u"ComboBox entries from a model without a plain delegate"_qs});
            }
        }
        return findings;
    }

private Q_SLOTS:
    void scannerRecognisesNonLiteralText_data()
    {
        // The number is how many findings the snippet must give: 0 for accepted code and 1 for one
        // reported place.
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("found");
        QTest::newRow("literal menu item") << u"MenuItem {\n text: qsTr(\"Rename\")\n}"_qs << 0;
        QTest::newRow("bound menu item") << u"MenuItem {\n text: modelData.name\n}"_qs << 1;
        QTest::newRow("on one line") << u"Menu {\n MenuItem { text: folder.name; onTriggered: go() }\n}"_qs << 1;
        QTest::newRow("inline component") << u"Item {\n component B: ToolButton {\n ToolTip.text: hint\n }\n}"_qs << 1;
        QTest::newRow("menu item as a delegate") << u"Repeater {\n delegate: MenuItem {\n text: name\n }\n}"_qs << 1;
        QTest::newRow("choice of literals") << u"MenuItem {\n text: on ? \"Remove\" : qsTr(\"Add\")\n}"_qs << 0;
        QTest::newRow("choice with a name") << u"MenuItem {\n text: on ? \"Remove\" : folder.name\n}"_qs << 1;
        QTest::newRow("attached tool tip") << u"Rectangle {\n ToolTip.text: hint\n}"_qs << 1;
        QTest::newRow("dialog title") << u"Dialog {\n title: recording.title\n}"_qs << 1;
        QTest::newRow("dialog drawing its own title")
            << u"Dialog {\n title: recording.title\n header: PlainLine {\n fullText: title\n }\n}"_qs << 0;
        // The text is held back at first, then dropped at the closing brace because the button has
        // its own contentItem. In the MenuItem case that follows, the same shape still gives 1.
        QTest::newRow("button drawing its own text")
            << u"Button {\n text: name\n contentItem: PlainLine {\n fullText: name\n }\n}"_qs << 0;
        QTest::newRow("menu item drawing its own text")
            << u"MenuItem {\n text: name\n contentItem: PlainLine {\n fullText: name\n }\n}"_qs << 1;
        // The binding belongs to the nested Text, which is not a stock control, so the button
        // around it is not blamed.
        QTest::newRow("plain text inside a button")
            << u"Button {\n contentItem: Text {\n text: name\n textFormat: Text.PlainText\n }\n}"_qs << 0;
        QTest::newRow("combo box model without delegate")
            << u"ComboBox {\n model: options\n textRole: \"label\"\n}"_qs << 1;
        QTest::newRow("combo box with its own delegate")
            << u"ComboBox {\n model: options\n delegate: QuilletMenuItem {\n label: modelData.label\n }\n}"_qs << 0;
    }

    void scannerRecognisesNonLiteralText()
    {
        QFETCH(QString, qml);
        QFETCH(int, found);
        QCOMPARE(scan(u"case.qml"_qs, qml).size(), found);
    }

    void noStockControlShowsNonLiteralText()
    {
        QStringList report;
        int files = 0;
        QDirIterator it(
            QStringLiteral(QUILLET_SOURCE_DIR "/Quillet"), {u"*.qml"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be read fails the test instead of passing as one without
            // findings.
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            for (const Finding &f : scan(path, QString::fromUtf8(file.readAll())))
                report.append(u"%1:%2: %3"_qs.arg(f.file).arg(f.line).arg(f.what));
        }
        // A wrong directory would give no files and so no findings. Asking for more than 50 keeps
        // the test from passing on nothing.
        QVERIFY(files > 50);
        // Findings from the whole tree are gathered first, so one run lists them together as file,
        // line and reason.
        QVERIFY2(report.isEmpty(), qPrintable(u"\n"_qs + report.join(u'\n')));
    }

    // Menus and dialogs outside design/ are the app's own, so none shows in
    // the toolkit's default look among styled screens.
    void menusAndDialogsAreTheAppsOwn()
    {
        // Matches an opening at the start of a line, also behind a property name or an inline
        // component. The brace must follow the stock name directly, so `QuilletDialog {` is not
        // taken for a Dialog.
        static const QRegularExpression stock(QStringLiteral(
            "^\\s*(?:component\\s+\\w+\\s*:\\s*|[a-z][\\w.]*\\s*:\\s*)?(Menu|MenuItem|Dialog|MessageDialog)\\s*\\{"));
        QStringList report;
        QDirIterator it(
            QStringLiteral(QUILLET_SOURCE_DIR "/Quillet"), {u"*.qml"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The design directory is where the app's own versions are built from the stock types,
            // so those may appear there.
            if (path.contains(u"/Quillet/design/"_qs))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (int i = 0; i < lines.size(); ++i) {
                if (const auto m = stock.match(lines.at(i)); m.hasMatch())
                    report.append(u"%1:%2: %3"_qs.arg(path).arg(i + 1).arg(m.captured(1)));
            }
        }
        QVERIFY2(report.isEmpty(), qPrintable(u"\n"_qs + report.join(u'\n')));
    }
};

// Reading files and matching text needs no GUI application.
QTEST_GUILESS_MAIN(TestQmlPlainText)
#include "tst_qmlplaintext.moc"

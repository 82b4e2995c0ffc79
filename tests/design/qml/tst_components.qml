import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtTest
import Quillet

Item {
    id: root
    width: 400
    height: 400

    Component { id: pillComponent; StatusPill {} }
    Component { id: spinnerComponent; Spinner {} }
    Component { id: labelComponent; SectionLabel {} }
    Component { id: markComponent; BrandMark {} }
    Component { id: toggleComponent; ThemeToggle {} }
    Component { id: fieldComponent; QuilletTextField {} }
    Component { id: primaryComponent; QuilletPrimaryButton { text: "Save" } }
    Component { id: secondaryComponent; QuilletSecondaryButton { text: "Save" } }
    Component {
        id: flowComponent
        FlowLayout {
            width: 100
            spacing: 8
            lineSpacing: 6
            Rectangle { implicitWidth: 40; implicitHeight: 20 }
            Rectangle { implicitWidth: 50; implicitHeight: 30 }
            Rectangle { implicitWidth: 30; implicitHeight: 10 }
        }
    }
    Component {
        id: centredFlowComponent
        ColumnLayout {
            property real room: 200
            width: 300
            FlowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.room
                spacing: 8
                Rectangle { implicitWidth: 40; implicitHeight: 20 }
                Rectangle { implicitWidth: 50; implicitHeight: 20 }
                Rectangle { implicitWidth: 30; implicitHeight: 20 }
            }
        }
    }
    Component {
        id: tippedComponent
        AbstractButton {
            id: tipped
            property alias hoverTip: hoverTip
            width: 40
            height: 40
            hoverEnabled: true
            HoverTip { id: hoverTip; control: tipped; label: "Share <b>this</b>" }
        }
    }
    // A popup asked for while what holds it is still being made a slice at
    // a time (a page made ahead, a part in an asynchronous Loader).
    Component {
        id: heldComponent
        Item {
            property var got: null
            LazyPopup {
                id: held
                sourceComponent: Menu { objectName: "heldMenu" }
            }
            Component.onCompleted: got = held.get()
        }
    }
    Component { id: timeComponent; TimeLabel { font.pixelSize: 20 } }
    Component { id: symbolComponent; SymbolIcon {} }
    Component {
        id: waveComponent
        Waveform { width: 100; height: 50 }
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: "Components"
        when: windowShown

        function cleanup() {
            if (Appearance.dark)
                Appearance.toggle();
        }

        function test_statusPill_data() {
            return [
                { tag: "uploaded", label: "Uploaded", role: "textMuted", spinner: true, symbol: "" },
                { tag: "queued", label: "Queued", role: "textMuted", spinner: true, symbol: "" },
                { tag: "transcribing", label: "Transcribing", role: "accent", spinner: true, symbol: "" },
                { tag: "transcribed", label: "Transcribed", role: "accent", spinner: true, symbol: "" },
                { tag: "summarizing", label: "Summarizing", role: "accent", spinner: true, symbol: "" },
                { tag: "ready", label: "Ready", role: "success", spinner: false, symbol: "checkmark.seal.fill" },
                { tag: "failed", label: "Failed", role: "danger", spinner: false, symbol: "exclamationmark.triangle.fill" },
            ];
        }

        function test_statusPill(data) {
            for (const dark of [false, true]) {
                if (Appearance.dark !== dark)
                    Appearance.toggle();
                const pill = createTemporaryObject(pillComponent, root, { status: data.tag });
                const tint = QuilletPalette[data.role];
                compare(findChild(pill, "label").text, data.label);
                compare(String(findChild(pill, "label").color), String(tint));
                compare(findChild(pill, "spinner").visible, data.spinner);
                compare(findChild(pill, "symbol").visible, !data.spinner);
                if (!data.spinner)
                    compare(findChild(pill, "symbol").symbol, data.symbol);
                compare(pill.Accessible.name, "Status: " + data.label);
                fuzzyCompare(pill.color.a, 0.12, 0.01);
                fuzzyCompare(pill.color.r, tint.r, 0.01);
                fuzzyCompare(pill.color.b, tint.b, 0.01);
            }
        }

        // A spinner repaints a few times a second, not every frame, and not
        // at all while hidden.
        function test_spinnerTurnsSlowlyAndOnlyWhenShown() {
            const spinner = createTemporaryObject(spinnerComponent, root);
            let steps = 0;
            spinner.rotationChanged.connect(() => ++steps);
            wait(1000);
            verify(steps >= 3, "steps: " + steps);
            verify(steps <= 10, "steps: " + steps);
            spinner.visible = false;
            const held = spinner.rotation;
            steps = 0;
            wait(400);
            compare(steps, 0);
            compare(spinner.rotation, held);
        }

        // Spinners on screen together step together, from one clock: a
        // second one repaints nothing more, whenever it came.
        function test_spinnersStepTogether() {
            const first = createTemporaryObject(spinnerComponent, root);
            wait(380);
            const second = createTemporaryObject(spinnerComponent, root, { x: 100 });
            for (let i = 0; i < 5; ++i) {
                wait(310);
                compare(second.rotation, first.rotation);
            }
            // One hidden, one gone: the other turns on.
            second.visible = false;
            const held = second.rotation;
            let steps = 0;
            first.rotationChanged.connect(() => ++steps);
            wait(600);
            verify(steps >= 1, "steps: " + steps);
            compare(second.rotation, held);
            second.destroy();
            wait(50);
            steps = 0;
            wait(600);
            verify(steps >= 1, "steps: " + steps);
            first.visible = false;
            wait(50);
            compare(SpinnerClock.turning, 0);
            verify(!SpinnerClock.timer.running);
        }

        function test_statusPillUnknownShowsNothing() {
            const pill = createTemporaryObject(pillComponent, root, { status: "Ready" });
            verify(!pill.visible);
        }

        function test_sectionLabelWithoutSymbolStartsWithTitle() {
            const label = createTemporaryObject(labelComponent, root, { title: "Notes" });
            const withIcon = createTemporaryObject(labelComponent, root, { title: "Notes", systemImage: "doc.text" });
            waitForRendering(label);
            verify(withIcon.implicitWidth > label.implicitWidth + 8);
            compare(label.children[1].x, 0);
        }

        function test_brandMarkGeometry() {
            const mark = createTemporaryObject(markComponent, root, { size: 100 });
            const wave = findChild(mark, "waveform");
            compare(wave.width, 48);
            compare(wave.height, 48);
            compare(wave.x, 26);
            const expected = [21.6, 40.8, 48, 40.8, 21.6];
            const bars = [];
            for (let i = 0; i < wave.children.length; ++i)
                if (wave.children[i] instanceof Rectangle)
                    bars.push(wave.children[i]);
            compare(bars.length, 5);
            bars.sort((a, b) => a.x - b.x);
            for (let i = 0; i < 5; ++i) {
                fuzzyCompare(bars[i].width, 6.528, 1e-6);
                fuzzyCompare(bars[i].height, expected[i], 1e-6);
                fuzzyCompare(bars[i].x, i * (6.528 + 3.84), 1e-6);
                fuzzyCompare(bars[i].y + bars[i].height / 2, 24, 1e-6);
            }
        }

        function test_waveformBarCount_data() {
            return [
                { tag: "more bars than heights", bars: 5, heights: [0.5, 1], count: 2 },
                { tag: "fewer bars", bars: 2, heights: [0.5, 1, 0.3], count: 2 },
                { tag: "zero bars", bars: 0, heights: [1], count: 0 },
                { tag: "negative bars", bars: -3, heights: [1], count: 0 },
                { tag: "no heights", bars: 4, heights: [], count: 0 },
            ];
        }

        function test_waveformBarCount(data) {
            const wave = createTemporaryObject(waveComponent, root, { bars: data.bars, heights: data.heights });
            compare(wave.count, data.count);
        }

        function test_flowLayoutRows() {
            const flow = createTemporaryObject(flowComponent, root);
            flow.forceLayout();
            compare(flow.rowCount, 2);
            const a = flow.children[0], b = flow.children[1], c = flow.children[2];
            compare(Qt.point(a.x, a.y), Qt.point(0, 0));
            compare(Qt.point(b.x, b.y), Qt.point(48, 0));
            compare(Qt.point(c.x, c.y), Qt.point(0, 36));
            compare(flow.implicitHeight, 46);
            c.visible = false;
            flow.forceLayout();
            compare(flow.rowCount, 1);
        }

        // A flow its layout sizes at its ideal width: squeezed for a moment,
        // it goes back to one row once there is room again.
        function test_flowLayoutWidensAgain() {
            const column = createTemporaryObject(centredFlowComponent, root);
            const flow = column.children[0];
            tryCompare(flow, "rowCount", 1);
            compare(flow.implicitWidth, 136);
            column.room = 60;
            tryCompare(flow, "rowCount", 3);
            compare(flow.implicitWidth, 136);
            column.room = 200;
            tryCompare(flow, "rowCount", 1);
            compare(flow.width, 136);
        }

        function test_themeToggleFace() {
            const toggle = createTemporaryObject(toggleComponent, root);
            verify(!Appearance.dark);
            compare(toggle.symbol, "moon.fill");
            compare(toggle.Accessible.name, "Switch to dark mode");
            mouseClick(toggle);
            verify(Appearance.dark);
            compare(toggle.symbol, "sun.max.fill");
            compare(toggle.Accessible.name, "Switch to light mode");
        }

        function test_textFieldFocusOutline() {
            const field = createTemporaryObject(fieldComponent, root);
            const other = createTemporaryObject(fieldComponent, root, { y: 100 });
            compare(String(field.background.border.color), String(QuilletPalette.border));
            compare(field.background.border.width, 1);
            mouseClick(field);
            verify(field.activeFocus);
            compare(String(field.background.border.color), String(QuilletPalette.accent));
            compare(field.background.border.width, 1.5);
            other.forceActiveFocus();
            compare(field.background.border.width, 1);
            compare(field.background.radius, 12);
        }

        // Text typed or pasted is kept whole: a field stops at no length of its own.
        function test_textFieldKeepsALongPasteWhole() {
            const field = createTemporaryObject(fieldComponent, root);
            const pasted = "Budget review and launch plan. ".repeat(3300);
            verify(pasted.length > 100000);
            field.forceActiveFocus();
            field.insert(0, pasted);
            compare(field.length, pasted.length);
            compare(field.text, pasted);
        }

        function test_buttons() {
            const primary = createTemporaryObject(primaryComponent, root);
            const secondary = createTemporaryObject(secondaryComponent, root);
            compare(primary.implicitWidth, primary.contentItem.implicitWidth + 36);
            compare(secondary.implicitWidth, secondary.contentItem.implicitWidth + 32);
            compare(String(primary.background.color), String(QuilletPalette.accent));
            primary.tint = QuilletPalette.danger;
            compare(String(primary.background.color), String(QuilletPalette.danger));
            primary.down = true;
            fuzzyCompare(primary.background.color.a, 0.85, 0.01);
            primary.enabled = false;
            compare(primary.opacity, 0.5);
            compare(String(secondary.background.color), String(QuilletPalette.surfaceRaised));
            secondary.down = true;
            compare(String(secondary.background.color), String(QuilletPalette.surfaceMuted));
            compare(String(primary.contentItem.color), String(QuilletPalette.onAccent));

            // A symbol takes room before the label instead of covering it.
            const plainWidth = primary.implicitWidth;
            primary.symbol = "stop.circle.fill";
            compare(primary.implicitWidth, plainWidth + primary.font.pixelSize + 6);
            primary.width = primary.implicitWidth + 40;
            const glyph = primary.contentItem.children[0];
            verify(glyph.visible);
            verify(glyph.x + glyph.width <= primary.contentItem.leftPadding
                   + (primary.contentItem.width - primary.contentItem.leftPadding - primary.contentItem.contentWidth) / 2 + 0.5);
        }

        // A control's tip is made when the pointer first comes, shows its
        // text plain, and stays away while the control says so.
        function test_hoverTip() {
            const button = createTemporaryObject(tippedComponent, root, { x: 100, y: 100 });
            const lazy = button.hoverTip;
            verify(!lazy.item);
            mouseMove(button, 20, 20);
            tryVerify(() => lazy.item && lazy.item.visible, 2000);
            compare(lazy.item.parent, button);
            compare(lazy.item.contentItem.textFormat, Text.PlainText);
            compare(lazy.item.contentItem.text, "Share <b>this</b>");
            mouseMove(root, 5, 5);
            tryVerify(() => !lazy.item.visible);

            lazy.shown = false;
            mouseMove(button, 20, 20);
            wait(800);
            verify(!lazy.item.visible);
            lazy.shown = Qt.binding(() => button.hovered);
            lazy.label = "";
            wait(800);
            verify(!lazy.item.visible);
        }

        function test_lazyPopupIsThereWhenAsked() {
            const incubator = heldComponent.incubateObject(root);
            tryVerify(() => incubator.status === Component.Ready);
            const holder = incubator.object;
            verify(holder.got, "nothing to open");
            compare(holder.got.objectName, "heldMenu");
            holder.destroy();
        }

        function test_buttonLabelsAreNotMarkup() {
            // A name from the service such as "<b>Q3</b>" shows as typed.
            for (const component of [primaryComponent, secondaryComponent]) {
                const button = createTemporaryObject(component, root, { text: "<b>Q3</b>" });
                const bare = createTemporaryObject(component, root, { text: "Q3" });
                verify(button.contentItem.contentWidth > 2 * bare.contentItem.contentWidth);
            }
        }

        // A running time keeps its width and its digits' places: "1:11" is
        // as wide as "8:08", and the colon does not move.
        function test_timeDigitsKeepTheirPlace() {
            const label = createTemporaryObject(timeComponent, root, { text: "8:08" })
            const wide = label.width
            const colon = label.children[1].x
            verify(wide > 0)
            label.text = "1:11"
            compare(label.width, wide)
            compare(label.children[1].x, colon)
            compare(label.Accessible.name, "1:11")
        }

        function test_symbolsResolve() {
            // Rows of long lists draw these: bundled, so no row asks the icon theme.
            for (const s of ["mic", "mic.fill", "waveform", "rectangle.stack", "gearshape", "xmark",
                             "circle", "checkmark.circle.fill", "person", "calendar", "bookmark.fill"]) {
                verify(Symbols.source(s).toString().startsWith("qrc:/"), s);
                compare(Symbols.themeName(s), "", s);
            }
            ignoreWarning('no icon for symbol "no.such.symbol"');
            compare(Symbols.source("no.such.symbol").toString(), "");
            compare(Symbols.source("../mic").toString(), "");
        }

        // An icon is drawn by the engine's symbol provider, tinted, at the
        // size asked: a bundled drawing or the desktop theme's icon, and a
        // blank of that size where the theme has no such icon, never an
        // image that fails. An unknown symbol draws nothing.
        function test_symbolIconsLoadThroughTheProvider_data() {
            return [{ tag: "bundled", symbol: "mic.fill" },
                    { tag: "from the theme", symbol: "chevron.down" },
                    { tag: "one the theme may lack", symbol: "puzzlepiece.extension" }]
        }
        function test_symbolIconsLoadThroughTheProvider(data) {
            compare(Symbols.image(data.symbol, "#ff2f6bff").toString(), "image://symbol/" + data.symbol + "/ff2f6bff");
            for (const size of [11, 18]) {
                const icon = createTemporaryObject(symbolComponent, root, { symbol: data.symbol, size: size });
                tryCompare(icon, "status", Image.Ready);
                compare(icon.width, size);
                verify(icon.implicitWidth > 0 && icon.implicitWidth <= size);
            }
            ignoreWarning('no icon for symbol "no.such.symbol"');
            const unknown = createTemporaryObject(symbolComponent, root, { symbol: "no.such.symbol" });
            compare(unknown.status, Image.Null);
        }

        // The tint is the icon's colour wherever the drawing has ink.
        function test_symbolIconIsTinted() {
            const icon = createTemporaryObject(symbolComponent, root, { symbol: "mic.fill", size: 18, color: "#ff0000" });
            tryCompare(icon, "status", Image.Ready);
            waitForRendering(icon);
            const shot = grabImage(icon);
            // Over the white window: red ink, white, or red blended into white.
            let inked = 0;
            for (let x = 0; x < shot.width; ++x) {
                for (let y = 0; y < shot.height; ++y) {
                    const c = shot.pixel(x, y);
                    verify(c.r > 0.9 && Math.abs(c.g - c.b) < 0.05, "" + c);
                    if (c.g < 0.1)
                        ++inked;
                }
            }
            verify(inked > 10);
        }
    }
}

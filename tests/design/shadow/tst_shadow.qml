import QtQuick
import QtQuick.Window
import QtTest
import Quillet

Item {
    id: root
    // Twice the largest scene: a grab at a scale of 2 holds the top left
    // quarter of what it is asked for, in pixels.
    width: 1120
    height: 640

    // The outlines as every shadow was drawn before the nine-patch: the
    // picture the patch must reproduce.
    component Outlines: Item {
        id: outlines
        property color shadowColor
        property real blur
        property real offsetX
        property real offsetY
        property real cornerRadius
        readonly property var falloff: [1.863, 1.318, 1.01, 0.776, 0.579, 0.402, 0.237, 0.078]
        Repeater {
            model: outlines.falloff.length
            Rectangle {
                required property int index
                readonly property real spread: outlines.falloff[index] * outlines.blur / 2
                x: outlines.offsetX - spread
                y: outlines.offsetY - spread
                width: outlines.width + 2 * spread
                height: outlines.height + 2 * spread
                radius: outlines.cornerRadius + spread
                color: Qt.rgba(outlines.shadowColor.r, outlines.shadowColor.g, outlines.shadowColor.b,
                               outlines.shadowColor.a / 16)
            }
        }
    }

    // One shape twice, side by side on the page colour: its shadow drawn as
    // outlines on the left and by ShadowBox on the right, the shape on top
    // when it is opaque.
    Component {
        id: sceneComponent
        Rectangle {
            id: scene
            property var shape
            readonly property real pad: 40
            width: 2 * (shape.width + 2 * pad)
            height: shape.height + 2 * pad
            color: QuilletPalette.background
            Outlines {
                x: scene.pad
                y: scene.pad
                width: scene.shape.width
                height: scene.shape.height
                shadowColor: scene.shape.color
                blur: scene.shape.blur
                offsetX: scene.shape.offsetX
                offsetY: scene.shape.offsetY
                cornerRadius: scene.shape.radius
            }
            ShadowBox {
                x: scene.width / 2 + scene.pad
                y: scene.pad
                width: scene.shape.width
                height: scene.shape.height
                shadowColor: scene.shape.color
                blur: scene.shape.blur
                offsetX: scene.shape.offsetX
                offsetY: scene.shape.offsetY
                cornerRadius: scene.shape.radius
                hollow: scene.shape.hollow
            }
            Repeater {
                model: scene.shape.hollow ? 2 : 0
                Rectangle {
                    required property int index
                    x: index * scene.width / 2 + scene.pad
                    y: scene.pad
                    width: scene.shape.width
                    height: scene.shape.height
                    radius: scene.shape.radius
                    color: QuilletPalette.surface
                    border.color: QuilletPalette.border
                    border.width: 1
                }
            }
        }
    }

    TestCase {
        name: "Shadow"
        when: windowShown

        function cleanup() {
            if (Appearance.dark)
                Appearance.toggle();
        }

        function test_patchDrawsTheOutlines_data() {
            const card = QuilletTheme.shadowCard;
            return [
                { tag: "card", width: 200, height: 240, radius: QuilletTheme.radiusXxl, blur: card.radius,
                  offsetX: card.x, offsetY: card.y, color: card.color, hollow: false },
                { tag: "transcript card", width: 180, height: 240, radius: 28, blur: card.radius,
                  offsetX: card.x, offsetY: card.y, color: card.color, hollow: true },
                { tag: "wide, offset both ways", width: 200, height: 90, radius: 10, blur: 40,
                  offsetX: -3, offsetY: 12, color: Qt.rgba(0, 0, 0, 0.1), hollow: false },
                { tag: "tinted, square", width: 120, height: 120, radius: 0, blur: 8,
                  offsetX: 0, offsetY: 2, color: Qt.rgba(0.2, 0.3, 0.9, 0.25), hollow: true },
                { tag: "short card: three pieces", width: 200, height: 78, radius: 28, blur: card.radius,
                  offsetX: card.x, offsetY: card.y, color: card.color, hollow: false },
                { tag: "narrow, hollow: three pieces", width: 60, height: 200, radius: 20, blur: 16,
                  offsetX: 2, offsetY: 4, color: Qt.rgba(0, 0, 0, 0.1), hollow: true },
                { tag: "small both ways: one piece", width: 40, height: 40, radius: 20, blur: 16,
                  offsetX: 0, offsetY: 4, color: Qt.rgba(0, 0, 0, 0.07), hollow: false },
            ];
        }

        function test_patchDrawsTheOutlines(data) {
            for (const dark of [false, true]) {
                if (Appearance.dark !== dark)
                    Appearance.toggle();
                const scene = createTemporaryObject(sceneComponent, root, { shape: data });
                waitForRendering(scene);
                const image = grabImage(root);
                const scale = Screen.devicePixelRatio;
                const half = scene.width / 2 * scale;
                let differing = 0, worst = 0;
                for (let y = 0; y < scene.height * scale; ++y) {
                    for (let x = 0; x < half; ++x) {
                        const a = image.pixel(x, y), b = image.pixel(x + half, y);
                        const delta = Math.max(Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b));
                        if (delta > 0)
                            ++differing;
                        worst = Math.max(worst, delta);
                    }
                }
                // The outlines blend one by one over the page, the patch once
                // after blending them together: a rounding or two apart at
                // most (the light card and transcript card at scale 1 are
                // exact); a misplaced outline differs by many levels.
                verify(worst <= 2 / 255 + 1e-6, "dark " + dark + ": a pixel differs by " + Math.round(worst * 255)
                       + " levels (" + differing + " differ)");
            }
        }
    }
}

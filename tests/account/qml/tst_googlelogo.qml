import QtQuick
import QtTest
import Quillet

Item {
    width: 200
    height: 200

    GoogleLogo {
        id: logo
        width: 100
        height: 100
    }

    TestCase {
        name: "GoogleLogo"
        when: windowShown

        function near(actual, r, g, b) {
            return Math.abs(actual.r - r) < 0.06 && Math.abs(actual.g - g) < 0.06 && Math.abs(actual.b - b) < 0.06
        }

        // The mark scales with its size: colours land where the proportions
        // put them (disc 0.7 s across, bar 0.46 s by 0.22 s from (0.5 s, 0.38 s)).
        function test_proportions_data() {
            const ring = (deg) => [50 + 45 * Math.cos(deg * Math.PI / 180), 50 + 45 * Math.sin(deg * Math.PI / 180)]
            return [
                { tag: "red wedge", at: ring(45), rgb: [0.99, 0.27, 0.19] },
                { tag: "green wedge", at: ring(140), rgb: [0.22, 0.74, 0.25] },
                { tag: "yellow wedge", at: ring(230), rgb: [0.98, 0.74, 0.02] },
                { tag: "blue wedge", at: ring(300), rgb: [0.26, 0.52, 0.96] },
                { tag: "white disc centre", at: [40, 50], rgb: [1, 1, 1] },
                { tag: "white disc edge", at: [50, 16], rgb: [1, 1, 1] },
                { tag: "bar left end", at: [52, 49], rgb: [0.26, 0.52, 0.96] },
                { tag: "bar right end", at: [94, 49], rgb: [0.26, 0.52, 0.96] },
                { tag: "above the bar", at: [70, 36], rgb: [1, 1, 1] },
                { tag: "below the bar", at: [70, 62], rgb: [1, 1, 1] },
            ]
        }
        function test_proportions(data) {
            const image = grabImage(logo)
            const c = image.pixel(Math.round(data.at[0]), Math.round(data.at[1]))
            verify(near(c, data.rgb[0], data.rgb[1], data.rgb[2]),
                   `${data.tag}: got ${c} at ${data.at}`)
        }
    }
}

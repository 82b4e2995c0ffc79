import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 600
    height: 800

    Component { id: summaryComponent; SummarySection { width: 500 } }
    Component { id: outlineComponent; OutlineSection { width: 500 } }
    Component { id: keyDatesComponent; KeyDatesSection { width: 500 } }
    Component { id: keywordsComponent; KeywordsSection { width: 500 } }
    Component { id: actionItemComponent; ActionItemRow { width: 500 } }
    // As wide as the recording page leaves it beside the list at the smallest window.
    Component { id: playerComponent; AudioPlayerView { width: 380; player: AudioPlayerModel {} } }

    function findAll(item, name, out) {
        if (item.objectName === name)
            out.push(item);
        for (let i = 0; i < item.children.length; ++i)
            findAll(item.children[i], name, out);
        return out;
    }
    function find(item, name) {
        const all = findAll(item, name, []);
        return all.length > 0 ? all[0] : null;
    }
    // Visible texts in tree order.
    function texts(item, out) {
        if (!item.visible)
            return out;
        if (item instanceof Text && item.text !== "")
            out.push(item.text);
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], out);
        return out;
    }
    function summary(shortText, detailed, sentiment) {
        const blocks = { outline: [], keywords: [] };
        if (sentiment !== undefined)
            blocks.sentiment = sentiment;
        return { shortSummary: shortText, detailedSummary: detailed, keyDates: [], tags: [], blocks: blocks };
    }

    TestCase {
        name: "Summary"
        when: windowShown

        function test_emptySummaryShowsOnlyItsHeader() {
            const card = createTemporaryObject(summaryComponent, root, { summary: summary("", "") });
            compare(texts(card, []), ["AI Summary"]);
        }

        function test_detailedSummaryOpensAndCloses() {
            const card = createTemporaryObject(summaryComponent, root, { summary: summary("", "All the detail.") });
            compare(texts(card, []), ["AI Summary", "Show detailed summary"]);
            mouseClick(find(card, "detailedToggle"));
            compare(texts(card, []), ["AI Summary", "Hide detailed summary", "All the detail."]);
            card.summary = summary("Short.", "All the detail.");
            verify(card.showDetailed, "a newer summary keeps the disclosure open");
        }

        function test_sentimentBadge_data() {
            return [
                { tag: "positive", overall: "positive", text: "Positive", role: "success" },
                { tag: "already capitalised", overall: "Positive", text: "Positive", role: "textMuted" },
                { tag: "mixed", overall: "mixed", text: "Mixed", role: "warning" },
                { tag: "negative words", overall: "very NEGATIVE", text: "Very Negative", role: "textMuted" },
                { tag: "negative", overall: "negative", text: "Negative", role: "danger" },
                { tag: "empty", overall: "", text: "", role: "textMuted" },
            ];
        }
        function test_sentimentBadge(data) {
            const card = createTemporaryObject(summaryComponent, root,
                { summary: summary("s", "", { overall: data.overall, notes: "why" }) });
            const label = find(card, "sentimentText");
            verify(label);
            compare(label.text, data.text);
            compare(String(label.color), String(QuilletPalette[data.role]));
        }

        function test_sentimentNotesShowAsPlainText() {
            const card = createTemporaryObject(summaryComponent, root,
                { summary: summary("s", "", { overall: "mixed", notes: "<b>Tense</b> at first" }) });
            const badge = find(card, "sentimentText").parent;
            mouseMove(badge, badge.width / 2, badge.height / 2);
            let tip = null;
            for (let i = 0; i < badge.data.length; ++i) {
                if (badge.data[i].objectName === "sentimentNotes")
                    tip = badge.data[i];
            }
            verify(tip);
            tryVerify(() => tip.visible);
            compare(tip.contentItem.text, "<b>Tense</b> at first");
            compare(tip.contentItem.textFormat, Text.PlainText);
        }

        function test_noSentimentNoBadge() {
            const card = createTemporaryObject(summaryComponent, root, { summary: summary("s", "") });
            compare(find(card, "sentimentText"), null);
        }

        function test_outlineShowsRepeatedHeadingsAndBareSections() {
            const card = createTemporaryObject(outlineComponent, root, { sections: [
                { heading: "Plan", bullets: ["one", "two"] }, { heading: "Plan", bullets: [] } ] });
            compare(texts(card, []), ["Outline", "Plan", "\u00B7", "one", "\u00B7", "two", "Plan"]);
        }

        function test_keywordsAsChipsInOrder() {
            const card = createTemporaryObject(keywordsComponent, root, { keywords: ["b", "a", "b"] });
            compare(texts(card, []), ["Keywords", "b", "a", "b"]);
        }
    }

    TestCase {
        name: "KeyDates"
        when: windowShown

        function test_calendarButtonNeedsAnIsoDateAndAnAction_data() {
            const plain = { id: "1", label: "Launch", dateText: "next Friday" };
            const iso = { id: "2", label: "Review", dateText: "May 3", isoDate: "2026-05-03" };
            const blank = { id: "3", label: "Sync", dateText: "soon", isoDate: "" };
            return [
                { tag: "no iso dates", dates: [plain], action: true, shown: false },
                { tag: "only empty iso dates", dates: [plain, blank], action: true, shown: false },
                { tag: "one iso date", dates: [plain, iso], action: true, shown: true },
                { tag: "no action", dates: [iso], action: false, shown: false },
            ];
        }
        function test_calendarButtonNeedsAnIsoDateAndAnAction(data) {
            const props = { dates: data.dates };
            if (data.action)
                props.onAddToCalendar = function() {};
            const card = createTemporaryObject(keyDatesComponent, root, props);
            compare(find(card, "addToCalendar").visible, data.shown);
        }

        function test_buttonIsBusyWhileTheActionRuns() {
            let finish = null;
            let calls = 0;
            const card = createTemporaryObject(keyDatesComponent, root, {
                dates: [{ id: "2", label: "Review", dateText: "May 3", isoDate: "2026-05-03" }],
                onAddToCalendar: function() {
                    ++calls;
                    return new Promise(function(resolve, reject) { finish = reject; });
                } });
            const button = find(card, "addToCalendar");
            compare(button.text, "Add to calendar");
            mouseClick(button);
            compare(button.text, "Preparing…");
            verify(!button.enabled);
            mouseClick(button);
            compare(calls, 1);
            finish("failed");
            tryCompare(button, "text", "Add to calendar");
            verify(button.enabled);
        }
    }

    TestCase {
        name: "OutsideText"
        when: windowShown

        // Text from the service in the summary's cards and the action items
        // is shown whole, laid out a piece of bounded length at a time; the
        // one-line facts beside them (a sentiment, an owner, a due hint) are
        // cut before layout.
        function test_longTextsAreShownWholeOrCutBeforeLayout_data() {
            const longText = "Budget review and launch plan. ".repeat(4000);
            const item = (text, owner, due) => ({ id: "a1", text: text, owner: owner, dueHint: due, done: false });
            return [
                { tag: "short summary", whole: true, component: summaryComponent,
                  props: { summary: summary(longText, "") } },
                { tag: "detailed summary", whole: true, component: summaryComponent,
                  props: { summary: summary("Short.", longText), showDetailed: true } },
                { tag: "outline heading", whole: true, component: outlineComponent,
                  props: { sections: [{ heading: longText, bullets: ["one"] }] } },
                { tag: "outline bullet", whole: true, component: outlineComponent,
                  props: { sections: [{ heading: "Plan", bullets: [longText] }] } },
                { tag: "key date label", whole: true, component: keyDatesComponent,
                  props: { dates: [{ id: "1", label: longText, dateText: "Friday" }] } },
                { tag: "key date", whole: true, component: keyDatesComponent,
                  props: { dates: [{ id: "1", label: "Launch", dateText: longText }] } },
                { tag: "keyword", whole: true, component: keywordsComponent, props: { keywords: ["budget", longText] } },
                { tag: "action item", whole: true, component: actionItemComponent,
                  props: { modelData: item(longText, "Sam", "soon") } },
                { tag: "sentiment", whole: false, component: summaryComponent,
                  props: { summary: summary("Short.", "", { overall: longText, notes: "" }) } },
                { tag: "action item owner", whole: false, component: actionItemComponent,
                  props: { modelData: item("Call back", longText, "soon") } },
                { tag: "action item due", whole: false, component: actionItemComponent,
                  props: { modelData: item("Call back", "Sam", longText) } },
            ];
        }
        function test_longTextsAreShownWholeOrCutBeforeLayout(data) {
            const longText = "Budget review and launch plan. ".repeat(4000);
            const card = createTemporaryObject(data.component, root, data.props);
            verify(card);
            const isLong = t => t.toLowerCase().startsWith("budget review and launch plan.");
            if (data.whole) {
                const holder = () => {
                    const pieces = findAll(card, "textPiece", []);
                    const ofLong = pieces.find(p => isLong(p.text));
                    return ofLong ? ofLong.parent.parent : null;
                };
                tryVerify(() => holder() && holder().complete, 10000, "every piece laid out");
                const pieces = findAll(holder(), "textPiece", []).map(p => p.text);
                compare(pieces.join(""), longText, "the whole text, every character");
                verify(pieces.length > 10);
                for (const t of texts(card, []))
                    verify(t.length <= 2000, t.length + " characters laid out in one piece");
                verify(!texts(card, []).some(t => t.endsWith("\u2026")), "nothing cut");
                return;
            }
            const shown = texts(card, []);
            const cut = shown.filter(isLong);
            compare(cut.length, 1, "the long text is shown once");
            verify(cut[0].length <= PlainText.line + 1, cut[0].length + " characters laid out");
            verify(cut[0].endsWith("\u2026"));
            for (const t of shown)
                verify(t.length <= PlainText.passage + 1, t.length + " characters laid out");
        }
    }

    TestCase {
        name: "RightToLeft"
        when: windowShown

        // The left edge of what a text item draws, in `card`'s coordinates.
        function drawnLeft(text, card) {
            const shown = Math.min(text.contentWidth, text.width)
            const align = text.effectiveHorizontalAlignment
            const offset = align === Text.AlignRight ? text.width - shown
                         : align === Text.AlignHCenter ? (text.width - shown) / 2 : 0
            return text.mapToItem(card, offset, 0).x
        }

        function test_markersStayBesideHebrewText_data() {
            const hebrew = "סיכום הפגישה"
            return [
                { tag: "outline bullet", component: outlineComponent, name: "outlineBullet",
                  props: { sections: [{ heading: hebrew, bullets: [hebrew] }] },
                  marker: t => t.parent.children[0] },
                { tag: "key date", component: keyDatesComponent, name: "keyDateLabel",
                  props: { dates: [{ id: "1", label: hebrew, dateText: hebrew }] },
                  marker: t => t.parent.parent.children[0] },
                { tag: "action item", component: actionItemComponent, name: "itemText",
                  props: { modelData: { id: "a1", text: hebrew, done: false } },
                  marker: t => find(t.parent.parent, "toggle") },
            ]
        }
        // Text written right to left keeps its own direction in a row that
        // stays left to right: the bullet, icon or checkbox stays beside it.
        function test_markersStayBesideHebrewText(data) {
            const card = createTemporaryObject(data.component, root, data.props)
            const holder = find(card, data.name)
            tryVerify(() => holder.complete)
            waitForItemPolished(card)
            const piece = find(holder, "textPiece")
            const marker = data.marker(holder)
            verify(marker)
            const markerEnd = marker.mapToItem(card, marker.width, 0).x
            const gap = drawnLeft(piece, card) - markerEnd
            verify(gap >= 0 && gap <= 16, "the text starts " + gap + " after its marker")
            // The heading and the date under the label start at the same
            // edge as the text beside the marker.
            for (const other of ["outlineHeading", "keyDateText"]) {
                const under = find(card, other)
                if (under)
                    verify(Math.abs(drawnLeft(find(under, "textPiece"), card) - drawnLeft(piece, card)) <= 40,
                           other + " stands apart")
            }
        }
    }

    TestCase {
        name: "Player"
        when: windowShown

        // The times and every playback rate stay inside the card.
        function test_timesAndRatesStayInTheCard() {
            const card = createTemporaryObject(playerComponent, root)
            const names = ["currentTime", "duration"].concat(ContentFormat.rates.map(r => "rate_" + r))
            tryVerify(() => find(card, "rate_" + ContentFormat.rates[0]).width > 0)
            waitForItemPolished(card)
            // The speeds' row lays its chips out once the column gave it its width.
            waitForItemPolished(find(card, "rates"))
            for (const name of names) {
                const item = find(card, name)
                verify(item, name)
                const at = item.mapToItem(card, 0, 0)
                verify(at.x >= 0 && at.x + item.width <= card.width, name + " at " + at.x + " + " + item.width)
                verify(at.y >= 0 && at.y + item.height <= card.height, name + " at y " + at.y)
            }
        }

        // The speeds are a row of the column beside the buttons, under the
        // times, centred across that column.
        function test_ratesStandUnderTheTimesBesideTheButtons_data() {
            return [{ tag: "smallest window", width: 380 }, { tag: "wide", width: 560 }]
        }
        function test_ratesStandUnderTheTimesBesideTheButtons(data) {
            const card = createTemporaryObject(playerComponent, root, { width: data.width })
            tryVerify(() => find(card, "rate_" + ContentFormat.rates[0]).width > 0)
            waitForItemPolished(card)
            // The speeds' row lays its chips out once the column gave it its width.
            waitForItemPolished(find(card, "rates"))
            const rates = find(card, "rates")
            compare(rates.rowCount, 1)
            const skip = find(card, "skipForward")
            const current = find(card, "currentTime")
            const total = find(card, "duration")
            const row = rates.mapToItem(card, 0, 0)
            const skipEnd = skip.mapToItem(card, skip.width, 0).x
            const timesTop = current.mapToItem(card, 0, 0)
            const timesEnd = total.mapToItem(card, total.width, total.height)
            verify(row.x >= skipEnd, "the speeds start at " + row.x + ", the buttons end at " + skipEnd)
            verify(row.y >= timesEnd.y, "the speeds at y " + row.y + ", the times end at " + timesEnd.y)
            let first = card.width, last = 0
            for (const r of ContentFormat.rates) {
                const chip = find(card, "rate_" + r)
                first = Math.min(first, chip.mapToItem(card, 0, 0).x)
                last = Math.max(last, chip.mapToItem(card, chip.width, 0).x)
            }
            const columnCentre = (timesTop.x + timesEnd.x) / 2
            verify(Math.abs((first + last) / 2 - columnCentre) <= 1,
                   "chips centred on " + (first + last) / 2 + ", the column on " + columnCentre)
        }
    }
}

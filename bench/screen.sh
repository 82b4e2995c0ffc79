# The private X server's screen for every benchmark, sourced by bench.sh and
# bench/lib.sh: tall enough for the app's 1240x800 window with the window
# manager's title bar above it. On a screen of 800 the app fits itself inside
# (rightly), the harness then sizes it back, and each of those sizes draws the
# whole window again into a new buffer during the launch, which a user's launch
# does not.
bench_screen=1280x840

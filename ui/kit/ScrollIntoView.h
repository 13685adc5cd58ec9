#pragma once

namespace tandrel::ui {

// A vertically scrolling view: how far its content is scrolled, its own height, the height of
// what it scrolls and where that starts (a list of rows of unequal heights moves its start as it
// learns their heights).
struct ScrolledView {
    double offset = 0;
    double height = 0;
    double contentHeight = 0;
    double origin = 0;
};

// The offset at which `view` shows the span of its content from `top` to `bottom` with `margin`
// around it, moving as little as it can: unchanged when the span is in sight already, to the
// span's top when it is taller than the view, and never beyond either end of the content.
double offsetShowing(const ScrolledView& view, double top, double bottom, double margin);

} // namespace tandrel::ui

// SPDX-License-Identifier: Apache-2.0
// What must not show in a capture, and what is followed to know it: which
// windows are hidden and where they show now (the cover), where they showed
// and may still show (RecentCover, kept from one connection to the next),
// and the parts of windows whose owners have not drawn since their pixmaps
// were made (PaintWatch, fed by the session's events). A capture hands it the
// windows as it read them and gets back what to leave out and what to paint
// black. Private to peerlet/x11.
#pragma once

#include <memory>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/capture_stack.h"
#include "peerlet/x11/composited_frame.h"
#include "peerlet/x11/display_session.h"
#include "peerlet/x11/layer_taint.h"
#include "peerlet/x11/paint_watch.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/root_background.h"
#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

// The windows of a capture as it covers them.
struct Cover {
    std::shared_ptr<const ScreenWindows> walked;
    CaptureStack stack;
    std::vector<HiddenPart> parts;  // of the capture's area
    // The root's background is a hidden process's: where it shows, and
    // that a composed image must not draw it.
    bool rootHidden = false;
    std::vector<Box> rootParts;
};

// The same for a composed image: hidden top-levels are not drawn at all;
// what is covered is what shows of hidden windows inside the drawn ones.
struct ComposedCover {
    CaptureStack drawn;
    std::vector<Box> covered;
};

class PrivacyState {
  public:
    // Selects the root's structure events, follows where the top-levels
    // draw, and adds the handlers of both to `display`.
    PrivacyState(DisplaySession& display, RecentCover& recent);
    PrivacyState(const PrivacyState&) = delete;
    PrivacyState& operator=(const PrivacyState&) = delete;

    // The windows of `walked` as a capture of `area` covers them, with the
    // root's background as askRoot() asked for it. With the server
    // grabbed: the layout inside the top-levels that hold hidden windows is
    // read then.
    Cover coverOf(std::shared_ptr<const ScreenWindows> walked, const HidingRule& rule,
                  const Box& area, const RootBackground::Asked& root) const;
    RootBackground::Asked askRoot() const;
    // What of `cover` a composed image draws and must still cover.
    static ComposedCover composedCover(const Cover& cover, const Box& area);

    // For each layer, the part of it that its owner has not drawn since its
    // pixmap was made and that may hold a hidden window's pixels, or since a
    // hidden window inside it showed there (`unpainted` holds those of now
    // when called). With the server grabbed.
    void coverUnpainted(std::vector<Layer>& layers, const HidingRule& rule);

    // What to paint black on an image of `area` read from the screen: where
    // hidden windows are now, and where they were and no other window has
    // drawn since, as an application may still show them there. Notes where
    // they are now.
    std::vector<Box> coverOnScreen(const Cover& cover, const Box& area);
    // On a composed image, drawn from each window's own pixmap, which never
    // holds another window's pixels, only what shows now. Notes it too.
    std::vector<Box> coverOnComposed(const Cover& cover, std::vector<Box> covered);

  private:
    DisplaySession& display_;
    RecentCover& recent_;
    LayerTaint layers_;
    PaintWatch paints_;
    RootBackground root_;
};

}  // namespace peerlet::x11

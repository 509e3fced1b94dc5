// CMFCButton: a push button that draws its own face (BS_OWNERDRAW in the template) so
// that it can show a face colour of its own: a raised three-dimensional frame, the
// face, the caption centred; sunken while pressed, grey caption while disabled.
//
// Threads: drawn on the user-interface thread; SetFaceColor is called there too.
#pragma once

#include <windows.h>

#include <optional>

#include "ui/wnd/controls.h"

class CMFCButton : public CButton {
  public:
    // Paints the face with colour from now on; redraws at once when redraw is set.
    void SetFaceColor(COLORREF colour, bool redraw = true);
    bool DrawItem(const DRAWITEMSTRUCT& item) override;

  private:
    // Empty: the system's button face colour.
    std::optional<COLORREF> faceColour;
};

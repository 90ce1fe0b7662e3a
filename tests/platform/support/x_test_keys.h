#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorrel::test_support {

// Presses and releases the key of `keysym` through XTEST, holding `modifier` (a modifier's
// keysym) around it unless it is NoSymbol; waits until the server has the events.
inline void pressKey(Display* display, KeySym keysym, KeySym modifier = NoSymbol) {
  if (modifier != NoSymbol) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (modifier != NoSymbol) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
  XSync(display, False);
}

}  // namespace quorrel::test_support

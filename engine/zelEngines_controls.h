// What the application engine needs of the controls, forms and grids, which are not built yet:
// small interfaces with plain implementations. The desktop layer installs the real ones.
//
//   PlaySoundFile     plays a WAV file through the installed sound player; none is installed until
//                     the desktop layer brings one, so nothing is heard (the rules of when a sound
//                     is played or dropped are kept here all the same)
//   AddPrivateFont    adds a font file for this process only, through the installed font loader;
//                     without one nothing is added
//   ScaleControlBy    scales a window control and its children by M/D through the installed
//                     scaler (the window layer's ScaleBy); without one nothing changes
//   application BiDi  the application's reading order, read by the forms
//   popup-menu class  makes the menu holder's popup menu and pops it up; none set: the holder's
//                     popup menu is a plain component and Popup does nothing
//   icon look-up      the image index of an icon name (or its fallback); none set: -1
//   focus target      a control that can take the input focus (message functions, validation)
//   option controls   an option's editing control, made by a factory registered under a class
//                     name, and the settings page it is placed on (TzelOptionManager::CreateControls)
//
// Installation happens at start-up on the main thread; the calls run on the main thread too.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Components.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Types.h"

namespace vantrel {

// ---- sounds --------------------------------------------------------------------------------------

// Plays sound files. `Play` starts the file and returns at once, or returns when it has ended when
// `wait` is set; `Playing` tells whether a sound started by this player is still playing.
class TzelSoundPlayer : public TObject {
 public:
  virtual void Play(const String& fileName, bool wait) = 0;
  virtual bool Playing() const = 0;
};

// Installs the process-wide sound player (replacing and freeing the one before); nullptr removes it.
// Freed at shutdown (stage rsServices): from then on SoundPlayer() is nullptr and a player
// installed is freed at once.
void SetSoundPlayer(Owned<TzelSoundPlayer> player);
TzelSoundPlayer* SoundPlayer();

// Plays the WAV file when it exists as a regular file (no default sound otherwise): asynchronously
// unless `wait`; when `interrupt` is False and another sound is playing, this one is dropped.
// Without an installed player nothing is played. Returns whether the file was handed to a player.
bool PlaySoundFile(const String& fileName, bool interrupt, bool wait);

// ---- private fonts -------------------------------------------------------------------------------

// Adds one font file for this process alone; answers False when it could not.
using TzelFontLoader = std::function<bool(const String& fileName)>;
void SetPrivateFontLoader(TzelFontLoader loader);
// False without an installed loader; a raising loader counts as False.
bool AddPrivateFont(const String& fileName);

// ---- scaling -------------------------------------------------------------------------------------

// Scales a window control (its bounds, fonts and children) by multiplier / divisor; a component
// that is no window control is left as it is.
using TzelControlScaler = std::function<void(TComponent& control, int32_t multiplier, int32_t divisor)>;
void SetControlScaler(TzelControlScaler scaler);
// Nothing without an installed scaler.
void ScaleControlBy(TComponent& control, int32_t multiplier, int32_t divisor);

// ---- application reading order -------------------------------------------------------------------

enum TzelBiDiMode { zbdLeftToRight, zbdRightToLeft };
TzelBiDiMode ApplicationBiDiMode();
void SetApplicationBiDiMode(TzelBiDiMode mode);

// ---- popup menus ---------------------------------------------------------------------------------

// The controls' popup menu: Create makes one (the holder then owns it), Popup shows it for a
// control at a point in the control's client coordinates. Both must be set.
struct TzelPopupMenuClass {
  std::function<Owned<TComponent>()> Create;
  std::function<void(TComponent* menu, TComponent* control, int32_t x, int32_t y)> Popup;
};
// Set at start on the main thread; an empty class removes it.
void SetPopupMenuClass(TzelPopupMenuClass menuClass);
const TzelPopupMenuClass& PopupMenuClass();

// ---- application icons ---------------------------------------------------------------------------

// The image index of the icon `name`, else of `fallback`, else -1.
using TzelIconIndexLookup = std::function<int32_t(const String& name, const String& fallback)>;
void SetIconIndexLookup(TzelIconIndexLookup lookup);
// -1 without an installed look-up.
int32_t FindIconIndex(const String& name, const String& fallback);

// ---- focus ---------------------------------------------------------------------------------------

// A control that can take the input focus.
class IzelFocusTarget {
 public:
  // Whether the control can take the focus now (shown, enabled, on a shown form).
  virtual bool CanFocus() const = 0;
  virtual void SetFocus() = 0;

 protected:
  ~IzelFocusTarget() = default;
};

// ---- option controls -----------------------------------------------------------------------------

enum TzelAnchorKind { zakLeft, zakTop, zakRight, zakBottom };

class TzelOptionControl;

// The page option controls are placed on.
class IzelOptionParent {
 public:
  virtual TRect ClientRect() const = 0;
  // `value` scaled from 96 DPI to the page's DPI.
  virtual int32_t ScaleValue(int32_t value) const = 0;
  virtual bool RightToLeft() const = 0;

 protected:
  ~IzelOptionParent() = default;
};

// An option's editing control; the option owns it.
class TzelOptionControl : public TObject {
 public:
  // Called once after creation (the control finished loading), then the name and the tag are set.
  virtual void Loaded() {}
  virtual void SetName(const String& value) = 0;
  virtual void SetTag(TObject* value) = 0;
  // The value the control shows, as text.
  virtual String ValueText() const = 0;
  // Its own height.
  virtual int32_t Height() const = 0;
  virtual void SetAnchors(TSet<TzelAnchorKind, 4> anchors) = 0;
  virtual void SetParent(IzelOptionParent* parent) = 0;
  virtual void SetBounds(const TRect& bounds) = 0;
  virtual void Show() = 0;
};

using TzelOptionControlFactory = std::function<Owned<TzelOptionControl>()>;
// Registers (or replaces, or with an empty factory removes) the control class of that name; at start
// on the main thread.
void RegisterOptionControlClass(const String& className, TzelOptionControlFactory factory);
// A new control of the class; nil for an unknown class.
Owned<TzelOptionControl> CreateOptionControl(const String& className);

}  // namespace vantrel

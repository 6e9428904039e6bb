# What the folders never include, whatever their DEPS say (cmake/CheckLayers.cmake checks each row
# against the folder graph the DEPS give, taken transitively). One row: "<folder> : <folders>".
# On the left, a folder alone names that folder only; "<folder>/**" names it and every folder
# below it. On the right, a folder names it and every folder below it; "*" names every folder of
# ours outside the left one. Every row's left side must name a folder that declares a library.
set(VANTREL_LAYER_NEVER
    # the stand-ins stand on nothing of ours
    "platform/**            : *"
    # the window layer stands on platform/ only, and knows no backend
    "ui/**                  : base framework database schema engine attendance controls tray devices"
    "ui                     : ui/qt ui/testing"
    "ui/qt                  : ui/testing"
    # the subsystems below the controls include no window layer, and no subsystem above them
    "base/**                : ui framework database schema engine attendance controls tray"
    "framework              : ui database schema engine attendance controls tray"
    # the desktop half of the utilities stands on ui/, and on nothing above the framework
    "framework/desktop/**   : database schema engine attendance controls tray"
    "database/**            : ui schema engine attendance controls tray"
    "schema/**              : ui engine attendance controls tray"
    "engine/**              : ui attendance controls tray"
    "attendance/**          : ui controls tray"
    # the protocol, the records and the reader are parts the service uses, never the other way
    # round, and none of them uses another
    "attendance/protocol/** : attendance/service attendance/reader attendance/records"
    "attendance/records/**  : attendance/service attendance/reader attendance/protocol"
    "attendance/reader/**   : attendance/service attendance/protocol attendance/records"
    # the controls stand on the window layer, never on its backend or test helpers, and on no
    # part of the service or the programs above them
    "controls/**            : ui/qt ui/testing attendance tray devices barcodes reports labels"
    # the base classes know none of the controls built on them
    "controls/base          : controls/edits"
    # the tray meets the service through the protocol only: none of its server, database manager
    # or reader code, nor the simulated reader
    "tray/**                : attendance/service attendance/reader devices"
    # the tray's library below its windows holds no window code (its suite runs without the
    # window layer, also under ThreadSanitizer); the windows live in tray/forms
    "tray                   : ui controls tray/forms"
    # the tray's windows stand on the window layer, never on its backend or test helpers
    "tray/forms             : ui/qt ui/testing"
    # the simulated reader is a library of its own, loaded at run time
    "devices/**             : *")

#pragma once
// Where GTK keeps its own settings (the folder picker's size, sorting and last places).

namespace quorivane {

// GTK's widgets keep their settings through GSettings, on Linux in dconf, whose writes go to
// the dconf service on the session bus. Where that service cannot be reached (a session bus
// that starts no services, as in a container or a bare X session), every write fails and
// logs a warning: the folder picker alone writes a dozen each time it opens. There the
// settings are kept in memory for the run instead, as GLib itself does where dconf is not
// installed. A backend the user chose (GSETTINGS_BACKEND) is left alone. Call before GTK
// starts: the choice is read once, when settings are first used.
void keep_toolkit_settings_where_they_can_be_written();

}  // namespace quorivane

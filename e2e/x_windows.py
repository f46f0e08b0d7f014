"""The visible X windows whose name matches a pattern, read straight from the X server.

`xdotool search` stops with a BadWindow error when any window, matching or not, goes while it
looks (a program closing, GTK's short-lived helper windows): it then prints nothing, which reads
as "no such window" to a test waiting for one to close. Here a window that goes mid-look is
simply skipped, and everything else is still listed."""
import ctypes
import re

_x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
_Display = ctypes.c_void_p
_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong

_x11.XOpenDisplay.restype = _Display
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [_Display]
_x11.XDefaultRootWindow.restype = _Window
_x11.XDefaultRootWindow.argtypes = [_Display]
_x11.XInternAtom.restype = _Atom
_x11.XInternAtom.argtypes = [_Display, ctypes.c_char_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [_Display, _Window, ctypes.POINTER(_Window), ctypes.POINTER(_Window),
                            ctypes.POINTER(ctypes.POINTER(_Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowProperty.argtypes = [_Display, _Window, _Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, _Atom,
                                    ctypes.POINTER(_Atom), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_void_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", _Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11.XGetWindowAttributes.argtypes = [_Display, _Window, ctypes.POINTER(_Attributes)]
_IS_VIEWABLE = 2

# Xlib's default handler ends the process on any error; a window gone mid-look is no error here.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, _Display, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler(_ignore_errors)


def _property(display, window, name, kind):
    actual, form, count, after = _Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if _x11.XGetWindowProperty(display, window, name, 0, 4096, 0, kind, ctypes.byref(actual), ctypes.byref(form),
                               ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
        return None
    try:
        if not data.value or actual.value == 0 or form.value != 8:
            return None
        return ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
    finally:
        if data.value:
            _x11.XFree(data)


def _name(display, window, names):
    return next((n for n in (_property(display, window, a, t) for a, t in names) if n is not None), "")


def visible(display_name, pattern):
    """The decimal ids of the viewable windows whose name (_NET_WM_NAME, else WM_NAME; "" for an
    unnamed one) `pattern` finds, ignoring case, as `xdotool search --onlyvisible --name` does."""
    display = _x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open the display %s" % display_name)
    try:
        names = [(_x11.XInternAtom(display, b"_NET_WM_NAME", 0), _x11.XInternAtom(display, b"UTF8_STRING", 0)),
                 (_x11.XInternAtom(display, b"WM_NAME", 0), 0)]  # 0: any type (STRING, COMPOUND_TEXT)
        wanted = re.compile(pattern, re.IGNORECASE)
        root_window = _x11.XDefaultRootWindow(display)
        found = {str(root_window)} if wanted.search(_name(display, root_window, names)) else set()
        pending = [root_window]
        while pending:
            parent = pending.pop()
            root, up, children, count = _Window(), _Window(), ctypes.POINTER(_Window)(), ctypes.c_uint()
            if not _x11.XQueryTree(display, parent, ctypes.byref(root), ctypes.byref(up), ctypes.byref(children),
                                   ctypes.byref(count)):
                continue  # gone since its parent was listed
            try:
                windows = [children[i] for i in range(count.value)]
            finally:
                if children:
                    _x11.XFree(children)
            for window in windows:
                pending.append(window)
                attributes = _Attributes()
                if not _x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
                    continue
                if attributes.map_state != _IS_VIEWABLE:
                    continue
                if wanted.search(_name(display, window, names)):
                    found.add(str(window))
        return found
    finally:
        _x11.XCloseDisplay(display)

#!/usr/bin/env python3
"""Runs a built Renovex in its program folder on a display of its own, as the main program would
start it, and acts for the shop's user.

Usage: drive_renovex.py <Renovex> <program folder> install|kill <wait for file>
  install: once <wait for file> is in the folder, closes the window (the close command installs
           a downloaded release), then waits for Renovex to end; exits with its exit status.
  kill:    once <wait for file> is in the folder, kills Renovex with SIGKILL; exits 0.
Prints what happened on standard output.
"""
import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import time

TIMEOUT = 60


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def x11():
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                       ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XFree.argtypes = [ctypes.c_void_p]
    return lib


def windows_of(lib, display, pid):
    """Top-level windows whose _NET_WM_PID is pid."""
    root = lib.XDefaultRootWindow(display)
    pid_atom = lib.XInternAtom(display, b"_NET_WM_PID", 0)
    root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not lib.XQueryTree(display, root, ctypes.byref(root_ret), ctypes.byref(parent_ret),
                          ctypes.byref(children), ctypes.byref(count)):
        return []
    found = []
    for i in range(count.value):
        w = children[i]
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if lib.XGetWindowProperty(display, w, pid_atom, 0, 1, 0, 6, ctypes.byref(actual_type),
                                  ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(after),
                                  ctypes.byref(data)) == 0 and items.value == 1:
            if ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == pid:
                found.append(w)
        if data:
            lib.XFree(data)
    if children:
        lib.XFree(children)
    return found


def close_windows(lib, display, pid):
    protocols = lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    for w in windows_of(lib, display, pid):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = w
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        lib.XSendEvent(display, w, 0, 0, ctypes.byref(event))
    lib.XFlush(display)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def main():
    renovex, folder, mode, wait_file = sys.argv[1:5]
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    display_name = ":" + number.decode().strip()
    env = dict(os.environ, DISPLAY=display_name)
    env.pop("QT_QPA_PLATFORM", None)
    process = subprocess.Popen([renovex], cwd=folder, env=env)
    try:
        if not wait_for(lambda: os.path.exists(os.path.join(folder, wait_file)) or process.poll() is not None,
                        TIMEOUT):
            print("timed out waiting for", wait_file)
            return 3
        if process.poll() is not None:
            print("Renovex ended early with", process.returncode)
            return 4
        if mode == "kill":
            process.send_signal(signal.SIGKILL)
            process.wait()
            print("killed")
            return 0
        lib = x11()
        display = lib.XOpenDisplay(display_name.encode())
        if not display:
            print("cannot open the display")
            return 5
        # The downloaded mark is set right after the last file is in place.
        time.sleep(1.0)
        while process.poll() is None:
            close_windows(lib, display, process.pid)
            if wait_for(lambda: process.poll() is not None, 2):
                break
        if process.poll() is None:
            print("Renovex did not end")
            return 6
        print("Renovex ended with", process.returncode)
        return process.returncode
    finally:
        if process.poll() is None:
            process.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())

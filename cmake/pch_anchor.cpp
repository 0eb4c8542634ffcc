// The one source of the precompiled-header anchors (cmake/Migrata.cmake):
// they compile nothing of their own.

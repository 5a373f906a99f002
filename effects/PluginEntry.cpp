// Registers the plugin information record when the library loads.

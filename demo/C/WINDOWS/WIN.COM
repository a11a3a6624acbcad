TAVRO DEMO STAND-IN FOR WIN.COM. Not a real Windows file; TAVRO never changes it.

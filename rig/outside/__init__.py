"""What lies outside the machine: the MFA server and the security keys. It shares no code with the DLL."""

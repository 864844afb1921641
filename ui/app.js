// Corvane web UI

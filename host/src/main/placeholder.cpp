// The command table and application state are built here.

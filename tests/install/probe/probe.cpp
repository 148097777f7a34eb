// Never compiled: the probe only configures.

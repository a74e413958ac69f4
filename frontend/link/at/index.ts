// The AT command codec of the point-to-point radio DTUs: pure functions, no state, no I/O.
export * from './atCommands'
export * from './atConstants'
export * from './atEvents'
export * from './atFields'
export * from './atLines'
export * from './atProtocolError'

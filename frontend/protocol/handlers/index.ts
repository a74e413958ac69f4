// Loading this module registers the instruction handlers that live in this folder.
import './devType'

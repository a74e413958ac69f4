/** One choice of a select field: the stored value, its text, and whether it can be chosen. */
export interface FieldOption {
  value: number
  label: string
  inactive?: boolean
}

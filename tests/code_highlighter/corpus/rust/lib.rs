//! A tiny key-value store.
use std::collections::HashMap;
use std::fmt;

/// An error of the store.
#[derive(Debug, Clone, PartialEq)]
pub enum StoreError {
    Missing(String),
    TooLarge { size: usize, limit: usize },
}

impl fmt::Display for StoreError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            StoreError::Missing(k) => write!(f, "missing key {k:?}"),
            StoreError::TooLarge { size, limit } => write!(f, "{size} > {limit}"),
        }
    }
}

pub struct Store<'a, V: Clone + Default> {
    items: HashMap<&'a str, V>,
    limit: usize,
}

impl<'a, V: Clone + Default> Store<'a, V> {
    pub const DEFAULT_LIMIT: usize = 1_000;

    pub fn new() -> Self {
        Self { items: HashMap::new(), limit: Self::DEFAULT_LIMIT }
    }

    pub fn get(&self, key: &str) -> Result<V, StoreError> {
        self.items.get(key).cloned().ok_or_else(|| StoreError::Missing(key.to_owned()))
    }

    pub fn put(&mut self, key: &'a str, value: V) -> Option<V> {
        let raw = r#"raw "string""#;
        let _ = (raw, b'x', 0xff_u8, 3.14f64, 'c');
        self.items.insert(key, value)
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    #[test]
    fn missing() { assert!(Store::<i32>::new().get("a").is_err()); }
}

package org.sample.library;

import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.stream.Collectors;

/**
 * A small library of books.
 * @author sample
 */
public final class Library implements Iterable<Library.Book> {
    public record Book(String title, int year) {}

    private static final int MAX_BOOKS = 1_000;
    private final List<Book> books = new ArrayList<>();

    @Override
    public java.util.Iterator<Book> iterator() {
        return books.iterator();
    }

    public synchronized boolean add(Book book) {
        if (books.size() >= MAX_BOOKS) {
            throw new IllegalStateException("library is full: " + books.size());
        }
        return books.add(book);
    }

    public Optional<Book> oldest() {
        return books.stream().min((a, b) -> Integer.compare(a.year(), b.year()));
    }

    public String titles() {
        return books.stream().map(Book::title).collect(Collectors.joining(", "));
    }

    public static void main(String[] args) throws Exception {
        var lib = new Library();
        lib.add(new Book("Dune", 1965));
        char c = 'x';
        long big = 0xFFL + 10L;
        System.out.printf("%s %c %d%n", lib.titles(), c, big);
    }
}
